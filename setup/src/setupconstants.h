#pragma once

#include <QLatin1String>

// The installer's fixed names and values.
namespace Setup {

inline constexpr QLatin1String kProductName("Nestrel");
inline constexpr QLatin1String kMainExe("Nestrel");
inline constexpr QLatin1String kHelperExe("NestrelHelper");
inline constexpr QLatin1String kUninstExe("uninst");
inline constexpr QLatin1String kVersion("2.1.0");
inline constexpr QLatin1String kCompany("Maelor");
inline constexpr QLatin1String kWebsite("https://maelor.example");
inline constexpr QLatin1String kDomain("maelor.example");
inline constexpr QLatin1String kPayload("Nestrel.7z");
// The program's icon in the install folder, for its launcher.
inline constexpr QLatin1String kIconFile("Nestrel.png");
// The last component of every install folder.
inline constexpr QLatin1String kInstallFolderName("Nestrel");
// Launchers are Desktop Entry files.
inline constexpr QLatin1String kLinkSuffix(".desktop");
inline constexpr QLatin1String kInstalling("Installing");
inline constexpr QLatin1String kUninstallSubtitle("Remove Nestrel from your computer");
// Free space required on the target's file system.
inline constexpr qint64 kRequiredSpace = 209715200;

} // namespace Setup
