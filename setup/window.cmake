# The installer window's pages and painted controls (its controller is src/mainwindow).
target_sources(nestrelsetup_lib PRIVATE
    src/setupstyle.h src/setupstyle.cpp
    src/custombutton.h src/custombutton.cpp
    src/advancedtoggle.h src/advancedtoggle.cpp
    src/customcheckbox.h src/customcheckbox.cpp
    src/custominput.h src/custominput.cpp
    src/customprogressbar.h src/customprogressbar.cpp
    src/roundedbox.h src/roundedbox.cpp
    src/footerwidget.h src/footerwidget.cpp
    src/installpage.h src/installpage.cpp
    src/progresspage.h src/progresspage.cpp
    src/uninstallpage.h src/uninstallpage.cpp
    src/messagetext.h src/messagetext.cpp
)
