#pragma once

#include <QString>

// Where Nestrel keeps its files. Folders end with "/". They depend on the application's
// organisation and name, which must be set before the first call.

// Folder of the running executable, "/" separators, no trailing "/"; "" when unknown.
QString portableBaseDir();
// A "portable.cfg" beside the executable at the first call keeps data and settings there.
bool isPortable();
QString dataDir();
// Creates the data folder, private to the user: mode 0700, and the files of an older install in
// it readable by the user alone. False (and why) when it cannot be made so.
bool makeDataDirPrivate(QString* why = nullptr);
QString documentsDir();
// The private per-user temp folder (not created here; see checkTempDir).
QString tempDir();
QString tempDirPath();
// Whether the temp folder is a real folder of this user with mode 0700; why it is not otherwise.
bool checkTempDir(QString* why = nullptr);
// In portable mode: whether the data folder accepts a file. Always true otherwise.
bool checkPortableWritable();

namespace appfolders_testing {
// Lets tests act as if the executable lay in dir (and forget the cached portable flag).
void setProgramFolder(const QString& dir);
} // namespace appfolders_testing
