#pragma once

#include <QString>

// Filters that the list models pass to every count, page and position query.
// The history uses only the search text; the pin list also filters by tag name and colour.
struct QueryOptions
{
    QString text; // search text, matched literally inside plain_text
    QString tag; // tag-name filter
    QString clr; // tag-colour filter, compared ignoring case

    bool hasTagFilter() const { return !tag.isEmpty() || !clr.isEmpty(); }
};
