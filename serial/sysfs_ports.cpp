// Listing serial ports on Linux from sysfs: every tty with a device behind
// it, and for a USB one the USB device's ids and names, found by walking up
// from the tty's device to the folder that holds idVendor.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "serial/serial_port.h"

namespace kavro_serial {

namespace {

namespace fs = std::filesystem;

std::string first_line_of(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Where a symlink points, without needing the target to exist.
fs::path link_target(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  if (error) return {};
  return (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
}

// The placeholders the 8250 driver registers for every legacy port number
// (ttyS0 to ttyS31 on most PCs) whether or not there is a port behind them.
bool is_placeholder(const fs::path& device) { return link_target(device / "driver").filename() == "serial8250"; }

void describe_usb_device(const fs::path& sysfs_root, const fs::path& device, PortInfo& port) {
  std::error_code error;
  fs::path folder = fs::canonical(device, error);
  const fs::path root = fs::canonical(sysfs_root, error);
  if (error) return;
  for (; !folder.empty() && folder != root && folder != folder.root_path(); folder = folder.parent_path()) {
    if (!fs::exists(folder / "idVendor", error)) continue;
    port.usb = true;
    port.vendor_id = first_line_of(folder / "idVendor");
    port.product_id = first_line_of(folder / "idProduct");
    port.manufacturer = first_line_of(folder / "manufacturer");
    port.product = first_line_of(folder / "product");
    port.serial_number = first_line_of(folder / "serial");
    return;
  }
}

std::string stable_path_of(const fs::path& dev_root, const fs::path& port_path) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dev_root / "serial" / "by-id", error)) {
    if (link_target(entry.path()) == port_path.lexically_normal()) return entry.path().string();
  }
  return "";
}

}  // namespace

std::vector<PortInfo> list_serial_ports_in(const std::string& sysfs_root, const std::string& dev_root) {
  std::vector<PortInfo> ports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(sysfs_root) / "class" / "tty", error)) {
    const fs::path device = entry.path() / "device";
    if (!fs::is_symlink(device, error) || is_placeholder(device)) continue;
    PortInfo port;
    const fs::path port_path = fs::path(dev_root) / entry.path().filename();
    port.path = port_path.string();
    describe_usb_device(sysfs_root, device, port);
    port.stable_path = stable_path_of(dev_root, port_path);
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.path < b.path; });
  return ports;
}

std::vector<PortInfo> list_serial_ports() { return list_serial_ports_in("/sys", "/dev"); }

}  // namespace kavro_serial
