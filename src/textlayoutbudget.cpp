#include "textlayoutbudget.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace TextUtils {

namespace {

// Measured with Qt 6.4 under X11: a character past the Basic Multilingual Plane (colour emoji,
// mostly) about 1 ms a layout in a view, and as much again the first time it is drawn; the
// first of each CJK glyph about 0.25 ms, then little; a change between right-to-left and
// left-to-right letters about 0.5 ms; any other character a few microseconds.
constexpr qint64 kCostPlain = 1;
constexpr qint64 kCostSupplementary = 200;
constexpr qint64 kCostNewSupplementaryGlyph = 200;
constexpr qint64 kCostNewLargeScriptGlyph = 50;
constexpr qint64 kCostLargeScriptRepeat = 2;
constexpr qint64 kCostDirectionChange = 100;

bool isLargeScript(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hangul:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Yi:
        return true;
    default:
        return false;
    }
}

// 1 right-to-left, -1 left-to-right, 0 neutral.
int strongDirection(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
        return 1;
    case QChar::DirL:
        return -1;
    default:
        return 0;
    }
}

} // namespace

qsizetype layoutBoundedLength(QStringView text, qint64 budget)
{
    qint64 cost = 0;
    int direction = 0;
    QSet<char32_t> seen;
    qsizetype cut = text.size();
    for (qsizetype i = 0; i < text.size();) {
        const bool pair
            = i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const bool large = c > 0xFFFF || isLargeScript(c);
        const bool fresh = large && !seen.contains(c);
        if (fresh)
            seen.insert(c);
        if (c > 0xFFFF) {
            cost += kCostSupplementary + (fresh ? kCostNewSupplementaryGlyph : 0);
        } else if (large) {
            cost += fresh ? kCostNewLargeScriptGlyph : kCostLargeScriptRepeat;
        } else {
            cost += kCostPlain;
        }
        const int dir = strongDirection(c);
        if (dir != 0) {
            if (direction != 0 && dir != direction)
                cost += kCostDirectionChange;
            direction = dir;
        }
        if (cost > budget) {
            cut = i;
            break;
        }
        i += pair ? 2 : 1;
    }
    if (cut >= text.size())
        return text.size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    graphemes.setPosition(cut);
    if (!graphemes.isAtBoundary())
        cut = graphemes.toPreviousBoundary();
    if (cut <= 0) {
        graphemes.setPosition(0);
        cut = graphemes.toNextBoundary();
    }
    return cut < 0 ? text.size() : cut;
}

QString layoutBoundedHead(const QString& text, qint64 budget)
{
    const qsizetype length = layoutBoundedLength(text, budget);
    if (length >= text.size())
        return text;
    return text.left(length) + QChar(0x2026);
}

} // namespace TextUtils
