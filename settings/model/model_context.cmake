# The host command's "kelv settings" reads printers' models through the settings core.
set_property(GLOBAL APPEND PROPERTY KELV_TOOL_LIBS kelvsettings)
