/*
 * Turns the text a user gives for a port into a selector, and a selector into the path of one
 * present port. The text is read once into a path, a USB serial number or a vendor and product
 * pair; matching and resolving then go by that kind. The way back, from a port to a selector text,
 * gives the shortest-lived detail last: serial number, then ids, then path, taking a USB form only
 * when one present port answers to it. No state is kept, so answers are as current as the port
 * list passed in.
 */
#include "serial/port_selector.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "serial/port_errors.h"

namespace kavro_serial {

using kavro_host::Error;
using kavro_host::Hint;

namespace {

char lower(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The size test must come first: std::equal is given no end for `b` and would read past a shorter
// one.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Exactly four hex digits in either case: "00fF" passes, "0x1f" does not, for its x.
bool is_hex_id(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'f');
         });
}

std::string lower_case(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

// What a message says the selector is about, beside the selector itself.
std::string described(const PortSelector& selector) {
  switch (selector.kind) {
    case PortSelector::Kind::UsbSerial:
      return selector.text + " (the USB serial number " + selector.serial_number + ")";
    case PortSelector::Kind::UsbIds:
      return selector.text + " (USB vendor " + selector.vendor_id + ", product " + selector.product_id + ")";
    case PortSelector::Kind::Path:
      break;
  }
  return selector.text;
}

}  // namespace

// Text without the USB prefix, in any case, returns early with `kind` at its default. `text` keeps
// the user's spelling for messages and path matching.
PortSelector read_port_selector(std::string_view text) {
  PortSelector selector;
  selector.text = std::string(text);
  if (text.size() < kUsbSelectorPrefix.size() || !same_ignoring_case(text.substr(0, 4), kUsbSelectorPrefix)) {
    return selector;
  }
  const std::string_view rest = text.substr(kUsbSelectorPrefix.size());
  if (rest.empty()) {
    throw Error("\"" + selector.text +
                "\" names no USB device: give usb:SERIAL (its USB serial number) or usb:VID:PID");
  }
  // Ids are tried before a serial number. "usb:12AB:00ff" splits at its first colon into "12ab"
  // and "00ff"; "usb:12AB:00ff:1" leaves "00ff:1", which is not four digits, so the whole rest
  // becomes a serial number.
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && is_hex_id(rest.substr(0, colon)) && is_hex_id(rest.substr(colon + 1))) {
    selector.kind = PortSelector::Kind::UsbIds;
    selector.vendor_id = lower_case(rest.substr(0, colon));
    selector.product_id = lower_case(rest.substr(colon + 1));
    return selector;
  }
  selector.kind = PortSelector::Kind::UsbSerial;
  selector.serial_number = std::string(rest);
  return selector;
}

bool selects(const PortSelector& selector, const PortInfo& port) {
  switch (selector.kind) {
    case PortSelector::Kind::Path:
      // Without the empty test, an empty selector text would match every port that has no stable
      // path.
      return same_port(selector.text, port.path) || (!port.stable_path.empty() && selector.text == port.stable_path);
    case PortSelector::Kind::UsbSerial:
      // Windows hands the serial number over in its instance id, which it
      // keeps in upper case; Linux gives the device's own. The same unit
      // must be found by the same selector on both.
      return port.usb && !port.serial_number.empty() && same_ignoring_case(port.serial_number, selector.serial_number);
    case PortSelector::Kind::UsbIds:
      return port.usb && same_ignoring_case(port.vendor_id, selector.vendor_id) &&
             same_ignoring_case(port.product_id, selector.product_id);
  }
  return false;
}

std::vector<PortInfo> selected_ports(const PortSelector& selector, const std::vector<PortInfo>& present) {
  std::vector<PortInfo> selected;
  std::copy_if(present.begin(), present.end(), std::back_inserter(selected),
               [&selector](const PortInfo& port) { return selects(selector, port); });
  return selected;
}

// A path is returned as given, even when it is not in `present`: its absence shows only on use. A
// USB selector must match exactly one port; none and several throw different errors.
std::string resolve_port(const PortSelector& selector, const std::vector<PortInfo>& present) {
  if (selector.kind == PortSelector::Kind::Path) return selector.text;
  const std::vector<PortInfo> selected = selected_ports(selector, present);
  if (selected.size() == 1) return selected.front().path;
  if (selected.empty()) throw NoMatchingPortError("no port present matches " + described(selector), Hint::PortList);
  std::string message = std::to_string(selected.size()) + " ports match " + described(selector) +
                        "; name one by its serial number or its path:";
  // Counted against all of `present`, so a suggestion from here does not lead back to the same
  // ambiguity.
  for (const PortInfo& port : selected) message += "\n  " + port.path + "  " + selector_for(port, present);
  throw Error(message, Hint::PortList);
}

// Compares the wording, so `path` must be spelled as it was when the error was made.
bool is_missing_port(const Error& error, const std::string& path) {
  // Both backends say exactly this for a port that is not there, and only
  // for that.
  return !error.problems().empty() && error.problems().front() == missing_port_message(path);
}

std::string selector_for(const PortInfo& port, const std::vector<PortInfo>& present) {
  if (!port.usb) return port.path;
  const auto count = [&present](const auto& same) { return std::count_if(present.begin(), present.end(), same); };
  // The count includes `port` itself when it is in `present`, so 1 means no other port shares the
  // serial number. Two units with the same one fall through to the ids, and then to the path.
  if (!port.serial_number.empty() && count([&port](const PortInfo& other) {
                                       return other.usb && same_ignoring_case(other.serial_number, port.serial_number);
                                     }) == 1) {
    return std::string(kUsbSelectorPrefix) + port.serial_number;
  }
  if (is_hex_id(port.vendor_id) && is_hex_id(port.product_id) &&
      count([&port](const PortInfo& other) {
        return other.usb && same_ignoring_case(other.vendor_id, port.vendor_id) &&
               same_ignoring_case(other.product_id, port.product_id);
      }) == 1) {
    return std::string(kUsbSelectorPrefix) + lower_case(port.vendor_id) + ":" + lower_case(port.product_id);
  }
  return port.path;
}

bool same_port(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Drops the four-character device prefix, so "\\.\COM10" and "com10" are the same port.
  const auto bare = [](std::string_view name) { return name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name; };
  return same_ignoring_case(bare(a), bare(b));
#else
  if (a == b) return true;
  std::error_code ignored;
  // Resolves symbolic links, so a link and the device node it leads to compare equal. A path that
  // cannot be resolved counts as different instead of throwing.
  const std::filesystem::path first = std::filesystem::weakly_canonical(a, ignored);
  // Tested before the second call, which reuses `ignored` and would clear the first failure.
  if (ignored) return false;
  const std::filesystem::path second = std::filesystem::weakly_canonical(b, ignored);
  return !ignored && first == second;
#endif
}

}  // namespace kavro_serial
