// KAVRO_USBinterface.dll seen from a Windows host of its own width: loaded
// by name, every export bound by the name such a host binds (decorated
// standard-call names on 32-bit Windows, plain names on 64-bit) and by
// ordinal, called through the header's function pointers, its version
// resource read the way installers read it, and a fresh record after every
// FreeLibrary and LoadLibrary. On 32-bit Windows also the standard-call
// discipline of every export, seen from the caller's registers and stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "line/line_format.h"
#include "settings/field_tables.h"
#include "support/fresh_record.h"
#include "support/host_callbacks.h"
#include "support/reference_line.h"
#include "windows/loaded_dll.h"

namespace {

using windows_host::kExports;
using windows_host::LoadedDll;
using windows_host::ordinal_of;

using host_support::calls;
using host_support::encode_line;
using host_support::record_int16;
using host_support::record_int32;
using host_support::record_text;
using host_support::RecordBytes;
using host_support::reset_calls;

RecordBytes patterned_bytes() {
  RecordBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13 + 5);
  return bytes;
}

// The export table itself (exactly the listed names at their ordinals, none
// forwarded) is checked on the file by check_dll.cmake; here is what a host
// gets from the loader.
TEST(DllExports, EveryExportResolvesByItsNameAndItsOrdinalToOneAddress) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr) << "LoadLibrary failed with error " << GetLastError();
  for (const auto& entry : kExports) {
    SCOPED_TRACE(entry.name);
    const FARPROC by_name = dll.by_name(entry.name);
    const FARPROC by_ordinal = dll.by_ordinal(entry.ordinal);
    ASSERT_NE(by_name, nullptr);
    ASSERT_NE(by_ordinal, nullptr);
    EXPECT_EQ(by_name, by_ordinal) << "ordinal " << entry.ordinal;
  }
}

// The headers of the module as the loader mapped it.
const IMAGE_NT_HEADERS* nt_headers(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// A DLL for the host's own processor: Windows refuses to load a DLL of the
// other width, so a 32-bit build must never ship the 64-bit file or the
// other way round.
TEST(DllModule, IsADllForTheHostsProcessor) {
#if defined(_WIN64)
  constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
  constexpr WORD kMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
#else
  constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
  constexpr WORD kMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
#endif
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr);
  const IMAGE_NT_HEADERS* nt = nt_headers(dll.module());
  EXPECT_EQ(nt->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(nt->FileHeader.Machine, kMachine);
  EXPECT_EQ(nt->OptionalHeader.Magic, kMagic);
  EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

// Each export, bound by ordinal, does its own job: a settings line goes in
// and comes back, and a value of every kind is written and read.
TEST(DllExports, EachExportWorksThroughItsStandardCallPointer) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr);

  reset_calls();
  dll.set_data()(nullptr, record_text);
  EXPECT_EQ(calls().total(), 1);
  EXPECT_STREQ(calls().text, "HELLO");

  const RecordBytes bytes = patterned_bytes();
  const std::string line = encode_line(bytes);
  reset_calls();
  dll.parse()(line.c_str(), record_text);
  EXPECT_STREQ(calls().text, "OK");

  reset_calls();
  dll.get_data()("version", record_text);
  ASSERT_NE(calls().text, nullptr);
  EXPECT_EQ(std::memcmp(calls().text, bytes.data(), bytes.size()), 0);

  reset_calls();
  dll.get_data()("store", record_text);
  ASSERT_NE(calls().text, nullptr);
  EXPECT_EQ(std::string(calls().text), line);

  dll.set_int16()("year", 2026);
  reset_calls();
  dll.get_int16()("year", record_int16);
  EXPECT_EQ(calls().total(), 1);
  EXPECT_EQ(calls().int16_value, 2026);

  dll.set_int32()("wifibaudrate", 921600);
  reset_calls();
  dll.get_int32()("wifibaudrate", record_int32);
  EXPECT_EQ(calls().total(), 1);
  EXPECT_EQ(calls().int32_value, 921600);

  dll.set_string()("mqtt_host", "broker.example");
  reset_calls();
  dll.get_string()("mqtt_host", record_text);
  EXPECT_EQ(calls().total(), 1);
  ASSERT_NE(calls().text, nullptr);
  EXPECT_STREQ(calls().text, "broker.example");
}

#if defined(__i386__)

// What a standard call left behind, as seen by its caller.
struct CallProbe {
  std::int32_t stack_drift;  // ESP after the call less ESP before pushing the arguments
  std::uint32_t ebx;
  std::uint32_t esi;
  std::uint32_t edi;
};

// What the probe below loads into the registers a callee must preserve.
constexpr std::uint32_t kEbxMark = 0x0B0B0B0B;
constexpr std::uint32_t kEsiMark = 0x51515151;
constexpr std::uint32_t kEdiMark = 0xD1D1D1D1;

// probe_standard_call(function, first, second, misalignment, probe): calls
// function(first, second) as a host compiled by any compiler does, pushing
// two raw words, with the stack 16-byte aligned less `misalignment` bytes
// (hosts on 32-bit Windows promise only 4-byte alignment), and records where
// ESP ended up and what became of the registers the callee must preserve.
// A standard-call function removes its 8 bytes of arguments: drift 0. One
// that leaves them to its caller (cdecl) shows -8, and every host built for
// the real convention would lose 8 bytes of stack per call.
extern "C" void probe_standard_call(const void* function, std::uint32_t first, std::uint32_t second,
                                    std::uint32_t misalignment, CallProbe* probe);
asm(R"(
    .text
    .globl _probe_standard_call
_probe_standard_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $4, %esp
    andl $-16, %esp
    subl 20(%ebp), %esp
    movl %esp, -16(%ebp)
    movl $0x0B0B0B0B, %ebx
    movl $0x51515151, %esi
    movl $0xD1D1D1D1, %edi
    pushl 16(%ebp)
    pushl 12(%ebp)
    call *8(%ebp)
    movl 24(%ebp), %ecx
    movl %esp, %eax
    subl -16(%ebp), %eax
    movl %eax, 0(%ecx)
    movl %ebx, 4(%ecx)
    movl %esi, 8(%ecx)
    movl %edi, 12(%ecx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

// A text or a function as the argument word a host pushes for it.
template <typename Pointer>
std::uint32_t word(Pointer* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Every export, at every stack alignment a 32-bit host may call it with:
// the callee pops exactly its two words, keeps EBX, ESI and EDI, and calls
// the host's standard-call callback as often as it should. The settings line
// is built and parsed here too, which is where the library keeps 16-byte
// values on its stack.
TEST(DllStackDiscipline, EveryExportRemovesItsTwoArgumentWordsAndKeepsTheCallersRegisters) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr);

  const RecordBytes bytes = patterned_bytes();
  const std::string line = encode_line(bytes);
  // SetInt16Value reads only the low half of its word; the high half is
  // whatever the host's register held.
  constexpr std::uint32_t kYearWord = 0xDEAD0000u | 2026u;

  struct Case {
    WORD ordinal;
    std::uint32_t first;
    std::uint32_t second;
    int callbacks;
  };
  // The line is parsed first, so that the writes after it show in the
  // record at the end.
  const Case cases[] = {
      {ordinal_of("parseSP"), word(line.c_str()), word(record_text), 1},
      {ordinal_of("parseSP"), word("SP#not a settings line"), word(record_text), 1},
      {ordinal_of("GetData"), word("store"), word(record_text), 1},
      {ordinal_of("GetData"), word("version"), word(record_text), 1},
      {ordinal_of("GetInt16Value"), word("fftscale"), word(record_int16), 1},
      {ordinal_of("GetInt32Value"), word("ubloxbaudrate"), word(record_int32), 1},
      {ordinal_of("GetStringValue"), word("wifi_password"), word(record_text), 1},
      {ordinal_of("GetStringValue"), word("store"), word(record_text), 1},
      {ordinal_of("SetData"), 0, word(record_text), 1},
      {ordinal_of("SetInt16Value"), word("year"), kYearWord, 0},
      {ordinal_of("SetInt32Value"), word("wifibaudrate"), 115200, 0},
      {ordinal_of("SetStringValue"), word("ntp_host"), word("pool.ntp.example"), 0},
  };
  for (const Case& c : cases) {
    for (std::uint32_t misalignment = 0; misalignment < 16; misalignment += 4) {
      SCOPED_TRACE("ordinal " + std::to_string(c.ordinal) + ", stack misaligned by " + std::to_string(misalignment));
      const FARPROC function = dll.by_ordinal(c.ordinal);
      ASSERT_NE(function, nullptr);
      reset_calls();
      CallProbe probe{};
      probe_standard_call(reinterpret_cast<const void*>(function), c.first, c.second, misalignment, &probe);
      EXPECT_EQ(probe.stack_drift, 0);
      EXPECT_EQ(probe.ebx, kEbxMark);
      EXPECT_EQ(probe.esi, kEsiMark);
      EXPECT_EQ(probe.edi, kEdiMark);
      EXPECT_EQ(calls().total(), c.callbacks);
    }
  }

  // The probed calls did their work, and only that: the record is the
  // accepted line's with the three writes in place (the refused line
  // changed nothing).
  RecordBytes expected = bytes;
  for (const auto& field : kavro::kInt16Fields) {
    if (field.key == "year") {
      expected[field.offset] = 2026 & 0xFF;
      expected[field.offset + 1] = 2026 >> 8;
    }
  }
  for (const auto& field : kavro::kInt32Fields) {
    if (field.key == "wifibaudrate") {
      for (std::size_t i = 0; i < field.width; ++i)
        expected[field.offset + i] = static_cast<unsigned char>(115200u >> (8 * i));
    }
  }
  for (const auto& field : kavro::kTextFields) {
    if (field.key == "ntp_host") {
      std::memset(expected.data() + field.offset, 0, field.width);
      std::memcpy(expected.data() + field.offset, "pool.ntp.example", std::strlen("pool.ntp.example"));
    }
  }
  reset_calls();
  dll.get_data()("version", record_text);
  ASSERT_NE(calls().text, nullptr);
  for (std::size_t i = 0; i < kavro::kRecordSize; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(calls().text[i]), expected[i]) << "record byte " << i;
  }
}

#endif  // __i386__

// An Int16Callback that reads its whole argument (the stack word on 32-bit
// Windows, the register on 64-bit), as a host written in a language without
// 16-bit parameters does: the value must arrive with the upper 16 bits zero,
// not with whatever the library's register held.
int whole_word_calls;
std::uint32_t whole_word;
void KAVRO_CALL keep_whole_word(std::uint32_t argument) {
  ++whole_word_calls;
  whole_word = argument;
}

TEST(DllCallbacks, EveryInt16ValueOfEveryKeyArrivesInAWordWithItsUpperHalfZero) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr);
  const auto set_int16 = dll.set_int16();
  const auto get_int16 = dll.get_int16();
  const auto word_callback = reinterpret_cast<Int16Callback>(reinterpret_cast<void (*)()>(&keep_whole_word));

  for (const auto& field : kavro::kInt16Fields) {
    const std::string key = std::string(field.key);
    SCOPED_TRACE(key);
    int mismatches = 0;
    for (std::uint32_t value = 0; value <= 0xFFFF && mismatches < 5; ++value) {
      set_int16(key.c_str(), static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
      whole_word_calls = 0;
      whole_word = 0xFFFFFFFF;
      get_int16(key.c_str(), word_callback);
      reset_calls();
      get_int16(key.c_str(), record_int16);
      if (whole_word_calls != 1 || whole_word != calls().int16_value) {
        ++mismatches;
        ADD_FAILURE() << "written " << value << ": the whole word was 0x" << std::hex << whole_word
                      << ", the 16-bit value 0x" << calls().int16_value << std::dec << ", calls " << whole_word_calls;
      }
    }
  }
}

// The version resource, read with the functions installers and the
// Explorer's file properties use.
std::string version_string(const std::vector<char>& info, const char* block, const char* name) {
  char path[128];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%s\\%s", block, name);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), path, &value, &length) || value == nullptr) return "(missing)";
  return std::string(static_cast<const char*>(value));
}

TEST(DllVersion, ResourceNamesTheModuleAndTheHeadersVersion) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr);
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(dll.module(), path, sizeof path), 0u);
  const std::string file = path;
  EXPECT_EQ(file.substr(file.find_last_of("\\/") + 1), windows_host::kModuleName);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &value, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The header's version, two numbers in each half.
  constexpr DWORD kVersionHigh = (KAVRO_USBINTERFACE_VERSION_MAJOR << 16) | KAVRO_USBINTERFACE_VERSION_MINOR;
  constexpr DWORD kVersionLow = (KAVRO_USBINTERFACE_VERSION_PATCH << 16) | KAVRO_USBINTERFACE_VERSION_TWEAK;
  EXPECT_EQ(fixed->dwFileVersionMS, kVersionHigh);
  EXPECT_EQ(fixed->dwFileVersionLS, kVersionLow);
  EXPECT_EQ(fixed->dwProductVersionMS, kVersionHigh);
  EXPECT_EQ(fixed->dwProductVersionLS, kVersionLow);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  // The strings live in the block the translation table names.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_GE(length, 2 * sizeof(WORD));
  const auto* translation = static_cast<const WORD*>(value);
  // U.S. English in Unicode, the block tools that do not read the table
  // look in first.
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1200);
  char block[9];
  std::snprintf(block, sizeof block, "%04X%04X", translation[0], translation[1]);

  const struct {
    const char* name;
    const char* expected;
  } strings[] = {
      {"FileVersion", KAVRO_USBINTERFACE_VERSION},    {"ProductVersion", KAVRO_USBINTERFACE_VERSION},
      {"InternalName", "KAVRO_USBinterface"},         {"ProductName", "KAVRO_USBinterface"},
      {"OriginalFilename", "KAVRO_USBinterface.dll"},
  };
  for (const auto& string : strings) {
    EXPECT_EQ(version_string(info, block, string.name), string.expected) << string.name << " in block " << block;
  }
}

TEST(DllLifecycle, FreeLibraryThenLoadLibraryGivesAFreshZeroedRecord) {
  ASSERT_FALSE(windows_host::module_loaded()) << "the test must be the DLL's only user";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("load " + std::to_string(round));
    {
      LoadedDll dll;
      ASSERT_NE(dll.module(), nullptr) << "LoadLibrary failed with error " << GetLastError();
      host_support::expect_fresh_record({dll.get_data(), dll.get_int16(), dll.get_int32(), dll.get_string()});

      // Change every part of the record, and see the change, before letting go.
      const std::string line = "SP#" + std::string(kavro::kLineDigits, 'F');
      reset_calls();
      dll.parse()(line.c_str(), record_text);
      EXPECT_STREQ(calls().text, "OK");
      dll.set_int16()("year", 2026);
      dll.set_string()("wifi_password", "secret");
      reset_calls();
      dll.get_int16()("year", record_int16);
      EXPECT_EQ(calls().int16_value, 2026);
      EXPECT_TRUE(dll.release()) << "FreeLibrary failed with error " << GetLastError();
    }
    EXPECT_FALSE(windows_host::module_loaded()) << "FreeLibrary left the DLL in memory";
  }
}

}  // namespace
