// Windows: the adapter behind a COM name is not looked up yet; the port is named alone.
#include "link/usb_adapter.h"

namespace teldo {

bool findUsbAdapter(const std::string&, UsbAdapter&, const std::string&) { return false; }

std::vector<std::string> serialByIdNames(const std::string&, const std::string&) { return {}; }

}  // namespace teldo
