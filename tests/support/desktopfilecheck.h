#pragma once

#include <QString>

// desktop-file-validate's verdict on a Desktop Entry file: true when it passes without a word.
// Otherwise complaints gets the validator's output followed by the file.
bool desktopFileValidates(const QString& path, QString* complaints);
