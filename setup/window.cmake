# The installer's window side: painted widgets, pages, window controller and images.
# Included from setup/CMakeLists.txt.
add_library(nestrel_setup_widgets STATIC)
target_include_directories(nestrel_setup_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(nestrel_setup_widgets PUBLIC Qt6::Widgets)
target_sources(nestrel_setup_widgets PRIVATE
    src/custombutton.h src/custombutton.cpp
    src/advancedtoggle.h src/advancedtoggle.cpp
    src/customcheckbox.h src/customcheckbox.cpp
    src/custominput.h src/custominput.cpp
    src/customprogressbar.h src/customprogressbar.cpp
    src/roundedbox.h src/roundedbox.cpp
    src/footerwidget.h src/footerwidget.cpp
)

# Logo and window icons (drawn by scripts/make-setup-images.sh).
qt_add_resources(nestrel_setup_widgets setup_images
    PREFIX "/"
    BASE ${CMAKE_CURRENT_LIST_DIR}/res
    FILES ${CMAKE_CURRENT_LIST_DIR}/res/logo.png ${CMAKE_CURRENT_LIST_DIR}/res/install.png
          ${CMAKE_CURRENT_LIST_DIR}/res/uninstall.png
)
