// The Win32 backend: CreateFile on \\.\COMn (the only form that reaches
// COM10 and above), DCB for the line, COMMTIMEOUTS for the deadline,
// SetupAPI for the list of ports.
// <windows.h> first: <setupapi.h> builds on its types.
#include "serial/windows_api.h"
// clang-format off
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cstring>

#include "host/host_error.h"
#include "serial/port_errors.h"
#include "serial/serial_port.h"
#include "serial/windows_device_ids.h"

namespace kavro_serial {

using kavro_host::Error;
using kavro_host::Hint;

namespace {

// The Ports (COM and LPT) device setup class, GUID_DEVCLASS_PORTS: named
// here, since <devguid.h> only declares it unless <initguid.h> comes first.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
  return result;
}

std::string system_message(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length != 0 ? std::wstring(buffer, length) : L"error " + std::to_wstring(error);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return narrow(text);
}

// "COM7" and "com7" become \\.\COM7; a path that already has the device
// prefix stays as it is.
std::wstring device_path(const std::string& port) {
  if (port.rfind("\\\\.\\", 0) == 0) return wide(port);
  return L"\\\\.\\" + wide(port);
}

class Win32Port final : public SerialPort {
 public:
  Win32Port(std::string name, HANDLE handle, unsigned baud) : name_(std::move(name)), handle_(handle), baud_(baud) {}
  ~Win32Port() override {
    // What a deadline gave up on is dropped, not left for the driver to
    // keep trying while the handle closes.
    if (gave_up_) PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    CloseHandle(handle_);
  }
  Win32Port(const Win32Port&) = delete;
  Win32Port& operator=(const Win32Port&) = delete;

  std::size_t read_some(char* buffer, std::size_t capacity, Clock::time_point deadline) override {
    while (true) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return take_waiting(buffer, capacity);
      // ReadFile returns 2 ms after the bytes stop coming, or empty-handed
      // at the deadline. The documented "return at once with what is there"
      // setting (interval and multiplier MAXDWORD) is not kept by Wine,
      // which then waits out the whole constant; the interval works on both.
      COMMTIMEOUTS timeouts{};
      timeouts.ReadIntervalTimeout = 2;
      timeouts.ReadTotalTimeoutMultiplier = 0;
      timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::min<long long>(left.count(), 60000));
      if (const std::size_t got = read_within(timeouts, buffer, capacity); got > 0) return got;
    }
  }

  // At the deadline: what the driver already holds came in time (a busy
  // host may wake late), so it is taken, without waiting for more. Both
  // totals 0 with the interval MAXDWORD return at once, on Windows and Wine.
  std::size_t take_waiting(char* buffer, std::size_t capacity) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return read_within(timeouts, buffer, capacity);
  }

  // One ReadFile under `timeouts`: how many bytes it stored.
  std::size_t read_within(COMMTIMEOUTS timeouts, char* buffer, std::size_t capacity) {
    if (!SetCommTimeouts(handle_, &timeouts)) fail("set the timeouts of");
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 65536));
    if (!ReadFile(handle_, buffer, wanted, &got, nullptr)) fail("read from");
    return got;
  }

  // WriteFile returns at its total timeout with what the driver took; with
  // no timeout set it would wait for a stalled device for ever.
  std::size_t write_all(std::string_view bytes, Clock::time_point deadline) override {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        gave_up_ = true;
        break;
      }
      COMMTIMEOUTS timeouts{};
      timeouts.ReadIntervalTimeout = 2;
      timeouts.WriteTotalTimeoutMultiplier = 0;
      timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(std::min<long long>(left.count(), 60000));
      if (!SetCommTimeouts(handle_, &timeouts)) fail("set the timeouts of");
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - taken, 65536));
      if (!WriteFile(handle_, bytes.data() + taken, chunk, &written, nullptr)) fail("write to");
      taken += written;
    }
    return taken;
  }

  // FlushFileBuffers has no deadline (and Wine's discards what is queued),
  // so the driver's output queue is watched instead.
  bool drain(Clock::time_point deadline) override {
    while (true) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(handle_, &errors, &status)) fail("drain");
      if (status.cbOutQue == 0) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        gave_up_ = true;
        return false;
      }
      // Looked at again after about the time those bytes take on the line
      // (ten bits each), never less than a millisecond nor more than 50.
      const long long sending_ms = 1 + static_cast<long long>(status.cbOutQue) * 10 * 1000 / baud_;
      Sleep(static_cast<DWORD>(std::min<long long>(left.count(), std::clamp<long long>(sending_ms, 1, 50))));
    }
  }

  const std::string& name() const override { return name_; }

 private:
  [[noreturn]] void fail(const char* what) {
    throw Error("cannot " + std::string(what) + " port " + name_ + ": " + system_message(GetLastError()));
  }

  std::string name_;
  HANDLE handle_;
  unsigned baud_;
  bool gave_up_ = false;
};

// A registry or device property as text; empty when absent.
std::string device_property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t buffer[512] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                         sizeof buffer - sizeof(wchar_t), nullptr)) {
    return "";
  }
  return narrow(buffer);
}

std::string port_name(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return "";
  wchar_t buffer[64] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? narrow(buffer) : "";
}

}  // namespace

std::unique_ptr<SerialPort> open_serial_port(const std::string& path, const PortOptions& options) {
  if (!kavro_host::is_supported_baud(options.baud)) {
    throw Error("unsupported baud rate " + std::to_string(options.baud));
  }
  // No sharing: a second open, by this program or another, is refused.
  HANDLE handle = CreateFileW(device_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      throw Error(missing_port_message(path), Hint::PortList);
    // Windows answers "access denied" for a port another program has open.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      throw Error(busy_port_message(path, false));
    }
    throw Error("cannot open port " + path + ": " + system_message(error));
  }
  auto port = std::make_unique<Win32Port>(path, handle, options.baud);
  DCB line{};
  line.DCBlength = sizeof line;
  if (!GetCommState(handle, &line)) {
    throw Error(path + " is not a serial port (" + system_message(GetLastError()) + ")", Hint::PortList);
  }
  line.BaudRate = options.baud;
  line.ByteSize = 8;
  line.Parity = NOPARITY;
  line.StopBits = ONESTOPBIT;
  line.fBinary = TRUE;
  line.fParity = FALSE;
  line.fOutxCtsFlow = FALSE;
  line.fOutxDsrFlow = FALSE;
  line.fDsrSensitivity = FALSE;
  line.fOutX = FALSE;
  line.fInX = FALSE;
  line.fNull = FALSE;
  line.fAbortOnError = FALSE;
  line.fDtrControl = options.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  line.fRtsControl = options.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  if (!SetCommState(handle, &line)) {
    throw Error("cannot set up port " + path + ": " + system_message(GetLastError()));
  }
  // Whatever the device sent before anyone listened is old news.
  PurgeComm(handle, PURGE_RXCLEAR);
  return port;
}

std::vector<PortInfo> list_serial_ports() {
  std::vector<PortInfo> ports;
  HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    PortInfo port;
    port.path = port_name(devices, device);
    if (port.path.empty()) continue;  // a printer port, say
    port.description = device_property(devices, device, SPDRP_FRIENDLYNAME);
    port.manufacturer = device_property(devices, device, SPDRP_MFG);
    port.product = device_property(devices, device, SPDRP_DEVICEDESC);
    wchar_t instance[512] = {};
    std::string instance_id;
    if (SetupDiGetDeviceInstanceIdW(devices, &device, instance, 511, nullptr)) instance_id = narrow(instance);
    describe_windows_usb_device(device_property(devices, device, SPDRP_HARDWAREID), instance_id, port);
    ports.push_back(std::move(port));
  }
  SetupDiDestroyDeviceInfoList(devices);
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.path < b.path; });
  return ports;
}

}  // namespace kavro_serial
