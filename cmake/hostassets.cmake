# The assets a Windows build takes from this build: where each file is made,
# written for that build to include. Build the targets programicon,
# aboutpicture and recordings before it reads them.
get_target_property(_pratlux_icon_file programicon PRATLUX_ICON_FILE)
get_target_property(_pratlux_icon_images programicon PRATLUX_ICON_IMAGES)
get_target_property(_pratlux_resource_script programicon PRATLUX_RESOURCE_SCRIPT)
get_target_property(_pratlux_version_text programicon PRATLUX_VERSION_TEXT)
get_target_property(_pratlux_about_picture aboutpicture PRATLUX_FILE)
get_target_property(_pratlux_recordings recordings PRATLUX_FILES)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pratlux-host-assets.cmake CONTENT [==[
# Made by the assets-only host build in @CMAKE_BINARY_DIR@.
set(PRATLUX_HOST_ICON_FILE "@_pratlux_icon_file@")
set(PRATLUX_HOST_ICON_IMAGES "@_pratlux_icon_images@")
set(PRATLUX_HOST_RESOURCE_SCRIPT "@_pratlux_resource_script@")
set(PRATLUX_HOST_ABOUT_PICTURE "@_pratlux_about_picture@")
set(PRATLUX_HOST_RECORDINGS "@_pratlux_recordings@")
set(PRATLUX_HOST_VERSION_TEXT "@_pratlux_version_text@")
]==] @ONLY)
