#include "serial/windows_device_ids.h"

namespace kavro_serial {

namespace {

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The four digits after `tag` ("VID_"), or nothing.
std::string id_after(const std::string& upper, const std::string& original, const char* tag) {
  const std::size_t at = upper.find(tag);
  if (at == std::string::npos) return "";
  return lower_case(original.substr(at + 4, 4));
}

}  // namespace

void describe_windows_usb_device(const std::string& hardware_id, const std::string& instance_id, PortInfo& port) {
  const std::string upper = upper_case(hardware_id);
  if (upper.rfind("USB\\", 0) != 0 && upper.find("VID_") == std::string::npos) return;
  port.usb = true;
  port.vendor_id = id_after(upper, hardware_id, "VID_");
  port.product_id = id_after(upper, hardware_id, "PID_");
  // Only a USB instance id ends in the serial number; Windows makes up one
  // with '&' in its last part for a device that has none of its own. Other
  // drivers' instance ids (FTDIBUS\...) are their own business.
  const std::size_t last = instance_id.rfind('\\');
  if (upper_case(instance_id).rfind("USB\\", 0) == 0 && last != std::string::npos &&
      instance_id.find('&', last) == std::string::npos) {
    port.serial_number = instance_id.substr(last + 1);
  }
}

}  // namespace kavro_serial
