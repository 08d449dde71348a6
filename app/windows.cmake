# The program's windows (Qt Widgets), the checks behind the main window's actions, and the
# executable.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)

# Engine side of the main window's actions: reads drives, no windows.
add_library(lazarine_app_actions STATIC DriveActions.cpp)
target_link_libraries(lazarine_app_actions PUBLIC lazarine_fat lazarine_exfat lazarine_ntfs lazarine_volume lazarine_platform)

add_library(lazarine_app_ui STATIC
    TForm1.cpp
    DeviceWatcher.cpp
    RecoveryWindows.cpp
    ui/Skin.cpp
    ui/SkinnedWindow.cpp
    ui/HostDialogs.cpp
    ui/MessageBoxes.cpp
    ui/TForm3.cpp
    ui/TForm4.cpp
    ui/TForm5.cpp
    ui/HintWindows.cpp
    ui/LinkLabel.cpp
    ui/SystemScanRuns.cpp
    ui/TForm7a.cpp
    ui/TForm8a.cpp
    ui/TForm8b.cpp
    ui/FileTypeIcon.cpp
    ui/PresetMaskMenu.cpp
    ui/RecoveryFrame.cpp
    ui/FatRecoveryWindow.cpp
    ui/ExfatRecoveryWindow.cpp
    ui/TForm2aFAT.cpp
    ui/SearchInputs.cpp
    ui/TForm2bFAT.cpp
    ui/VolumeFolders.cpp
    ui/TForm2aNTFS.cpp
    ui/TForm2bNTFS.cpp
    ${CMAKE_SOURCE_DIR}/resources/lazarine.qrc
)
target_link_libraries(lazarine_app_ui PUBLIC
    lazarine_app lazarine_app_actions lazarine_promo lazarine_platform_gui Qt6::Widgets Qt6::Svg
    PRIVATE PkgConfig::LIBUDEV)

add_executable(lazarine main.cpp)
target_link_libraries(lazarine PRIVATE lazarine_app_ui)
