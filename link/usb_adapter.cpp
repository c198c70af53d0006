/*
 * Words an adapter from the strings it gave; the two IDs stand in when both manufacturer and
 * product are empty.
 */
#include "link/usb_adapter.h"

namespace teldo {

std::string usbAdapterText(const UsbAdapter& adapter) {
    std::string text = adapter.manufacturer;
    if (!adapter.product.empty()) text += (text.empty() ? "" : " ") + adapter.product;
    if (text.empty()) text = "USB " + adapter.vendorId + ":" + adapter.productId;
    if (!adapter.serial.empty()) text += ", serial " + adapter.serial;
    return text;
}

}  // namespace teldo
