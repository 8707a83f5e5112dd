// kavro-sp's -o as a process, on what OUT really is: FIFOs, device nodes and
// a terminal made in the test's own folder, symbolic links, read-only
// files, files of another owner, names as long as the file system allows,
// and runs interrupted by real signals at random moments. POSIX only; the
// rules Windows shares are cases under cases/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/controlled_child.h"
#include "support/work_folder.h"

namespace {

namespace fs = std::filesystem;

using kavro_test::ChildResult;
using kavro_test::ChildRun;
using kavro_test::file_contents;
using kavro_test::program_path;

const fs::path kProgram = program_path(KAVRO_SP_PROGRAM);
const std::string kExample = program_path(KAVRO_EXAMPLES_DIR "/device-settings.sp").string();

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The example's line with month (record offset 14) set to 1, worked out
// from the line itself: what "set EXAMPLE month=1" must write.
std::string example_with_month_one() {
  std::string line = file_contents(kExample).substr(0, 547);
  line.replace(3 + 2 * 14, 2, "01");
  return line + "\r\n";
}

class OutputSafety : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = kavro_test::fresh_work_folder(KAVRO_TEST_WORK_DIR); }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }

  ChildResult run(std::vector<std::string> arguments, const std::string& input = {}) const {
    ChildRun run;
    run.program = kProgram;
    run.arguments = std::move(arguments);
    run.working_folder = folder_;
    run.input_bytes = input;
    run.timeout = std::chrono::milliseconds(120000);
    return kavro_test::run_child(run);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path folder_;
};

bool is_root() { return geteuid() == 0; }

TEST_F(OutputSafety, AFifoIsWrittenInPlace) {
  const fs::path fifo = folder_ / "line.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = file_contents(fifo); });
  const ChildResult result = run({"set", kExample, "month=1", "-o", "line.fifo"});
  reader.join();
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(received, example_with_month_one());
  struct stat status {};
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(names(), std::vector<std::string>{"line.fifo"});
}

// Nodes of the system's null and full devices, made here: written in place,
// still nodes afterwards; the full one's error is told.
TEST_F(OutputSafety, DeviceNodesAreWrittenInPlaceNeverReplaced) {
  if (!is_root()) GTEST_SKIP() << "mknod needs root";
  struct Node {
    const char* name;
    unsigned minor_number;
    int status;
    std::string error;
  };
  const Node nodes[] = {{"null", 3, 0, ""}, {"full", 7, 1, "kavro-sp: cannot write full: No space left on device\n"}};
  for (const Node& node : nodes) {
    const fs::path path = folder_ / node.name;
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, node.minor_number)), 0) << node.name;
    const ChildResult result = run({"set", kExample, "month=1", "-o", node.name});
    EXPECT_EQ(result.exit_status, node.status) << node.name;
    EXPECT_EQ(result.standard_error, node.error) << node.name;
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << node.name << " was replaced";
    EXPECT_EQ(status.st_rdev, makedev(1, node.minor_number)) << node.name;
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"full", "null"}));
}

// A terminal: a pseudo-terminal of the test's own, reached through a link
// in its folder (as Wine's COM ports are), read at its other end.
TEST_F(OutputSafety, ATerminalIsWrittenInPlace) {
  int controller = -1, terminal = -1;
  char terminal_name[PATH_MAX] = {};
  ASSERT_EQ(openpty(&controller, &terminal, terminal_name, nullptr, nullptr), 0);
  struct termios raw {};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  fs::create_symlink(terminal_name, folder_ / "tty");

  const ChildResult result = run({"set", kExample, "month=1", "-o", "tty"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  // What the program wrote waits in the terminal; nothing more will come.
  fcntl(controller, F_SETFL, fcntl(controller, F_GETFL) | O_NONBLOCK);
  std::string received;
  char buffer[1024];
  for (ssize_t got; (got = read(controller, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(received, example_with_month_one());
  EXPECT_TRUE(fs::is_symlink(folder_ / "tty"));
  struct stat status {};
  ASSERT_EQ(stat(terminal_name, &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(names(), std::vector<std::string>{"tty"});
  close(terminal);
  close(controller);
}

TEST_F(OutputSafety, ASymbolicLinkStaysAndItsTargetIsReplaced) {
  fs::create_directory(folder_ / "real");
  write_file(folder_ / "real" / "target.sp", "old\r\n");
  fs::create_symlink("real/target.sp", folder_ / "link.sp");
  fs::create_symlink("link.sp", folder_ / "link-to-link.sp");
  fs::create_symlink("real/new.sp", folder_ / "dangling.sp");
  for (const char* out : {"link.sp", "link-to-link.sp", "dangling.sp"}) {
    const ChildResult result = run({"set", kExample, "month=1", "-o", out});
    EXPECT_EQ(result.exit_status, 0) << out << ": " << result.standard_error;
    EXPECT_TRUE(fs::is_symlink(folder_ / out)) << out;
  }
  EXPECT_EQ(fs::read_symlink(folder_ / "link.sp"), "real/target.sp");
  EXPECT_EQ(file_contents(folder_ / "real" / "target.sp"), example_with_month_one());
  EXPECT_EQ(file_contents(folder_ / "real" / "new.sp"), example_with_month_one());
  std::vector<std::string> real;
  for (const auto& entry : fs::directory_iterator(folder_ / "real")) real.push_back(entry.path().filename().string());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"new.sp", "target.sp"}));
}

TEST_F(OutputSafety, AReadOnlyFileIsRefusedUnlessForced) {
  const fs::path out = folder_ / "out.sp";
  write_file(out, "old\r\n");
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  const ChildResult refused = run({"set", kExample, "month=1", "-o", "out.sp"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.standard_error, "kavro-sp: not writing out.sp: it is read-only; --force replaces it\n");
  EXPECT_EQ(file_contents(out), "old\r\n");

  const ChildResult forced = run({"set", kExample, "month=1", "-o", "out.sp", "--force"});
  EXPECT_EQ(forced.exit_status, 0) << forced.standard_error;
  EXPECT_EQ(file_contents(out), example_with_month_one());
  struct stat status {};
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0444u);
  EXPECT_EQ(names(), std::vector<std::string>{"out.sp"});
}

// Read-only means that nobody may write it. Root may write anything, so for
// root a file counts as read-only only when no write bit at all is set; for
// its owner, when the owner may not write it. Every write bit on its own.
TEST_F(OutputSafety, ReadOnlyIsNoWriteBitForRootAndNoOwnerWriteForTheOwner) {
  const struct {
    int line;
    mode_t mode;
    bool read_only_for_root;
    bool read_only_for_owner;
  } cases[] = {
      {__LINE__, 0444, true, true},   {__LINE__, 0400, true, true},   {__LINE__, 0000, true, true},
      {__LINE__, 0644, false, false}, {__LINE__, 0200, false, false}, {__LINE__, 0464, false, true},
      {__LINE__, 0446, false, true},  {__LINE__, 0024, false, true},  {__LINE__, 0002, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": mode 0" << std::oct << c.mode);
    const fs::path out = folder_ / "out.sp";
    write_file(out, "old\r\n");
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    const bool refused = is_root() ? c.read_only_for_root : c.read_only_for_owner;
    const ChildResult result = run({"set", kExample, "month=1", "-o", "out.sp"});
    if (refused) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.standard_error, "kavro-sp: not writing out.sp: it is read-only; --force replaces it\n");
      EXPECT_EQ(file_contents(out), "old\r\n");
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.standard_error;
      EXPECT_EQ(file_contents(out), example_with_month_one());
    }
    struct stat status {};
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    chmod(out.c_str(), 0600);
    fs::remove(out);
  }
}

// The names of a descriptor the process holds are written through that
// descriptor, whichever it is.
TEST_F(OutputSafety, AStandardStreamsNameIsWrittenThroughIt) {
  const struct {
    int line;
    const char* out;
    bool to_standard_error;
  } cases[] = {
      {__LINE__, "/dev/stdout", false}, {__LINE__, "/dev/stderr", true},      {__LINE__, "/dev/fd/1", false},
      {__LINE__, "/dev/fd/2", true},    {__LINE__, "/proc/self/fd/1", false}, {__LINE__, "/proc/self/fd/2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": -o " << c.out);
    const ChildResult result = run({"set", kExample, "month=1", "-o", c.out});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(c.to_standard_error ? result.standard_error : result.standard_output, example_with_month_one());
    EXPECT_EQ(c.to_standard_error ? result.standard_output : result.standard_error, "");
  }
  EXPECT_TRUE(names().empty());
}

// Root editing a technician's file leaves it the technician's, with its
// mode; every mode a settings file plausibly has.
TEST_F(OutputSafety, ModeOwnerAndGroupAreKept) {
  const bool root = is_root();
  const uid_t owner = root ? 4321 : geteuid();
  const gid_t group = root ? 4322 : getegid();
  for (const mode_t mode : {0600u, 0640u, 0644u, 0660u, 0664u, 0666u, 0700u, 0755u}) {
    const fs::path out = folder_ / "out.sp";
    write_file(out, "old\r\n");
    ASSERT_EQ(chmod(out.c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(chown(out.c_str(), owner, group), 0);
    }
    const ChildResult result = run({"set", kExample, "month=1", "-o", "out.sp"});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    struct stat status {};
    ASSERT_EQ(stat(out.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(file_contents(out), example_with_month_one());
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.sp"});
}

TEST_F(OutputSafety, ANewFileGetsTheModeTheUmaskAllows) {
  const mode_t previous = umask(027);
  const ChildResult result = run({"set", kExample, "month=1", "-o", "new.sp"});
  umask(previous);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  struct stat status {};
  ASSERT_EQ(stat((folder_ / "new.sp").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The temporary file's name does not grow with OUT's, so every name the
// file system takes works.
TEST_F(OutputSafety, NamesUpToTheFileSystemsLimitWork) {
  const long longest = pathconf(folder_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 16);
  for (const long length : {longest - 1, longest}) {
    const std::string name(static_cast<std::size_t>(length), 'n');
    write_file(folder_ / name, "old\r\n");
    const ChildResult result = run({"set", kExample, "month=1", "-o", name});
    EXPECT_EQ(result.exit_status, 0) << length << ": " << result.standard_error;
    EXPECT_EQ(file_contents(folder_ / name), example_with_month_one());
    fs::remove(folder_ / name);
  }
  EXPECT_TRUE(names().empty());
}

// Until the child runs kavro-sp (or has already ended): a signal before that
// would interrupt the test's own fork, not the program.
void wait_for_program(kavro_test::ControlledChild& child) {
  const fs::path exe = "/proc/" + std::to_string(child.pid()) + "/exe";
  const fs::path program = fs::canonical(kProgram);
  for (int attempt = 0; attempt < 1000000; ++attempt) {
    std::error_code error;
    const fs::path running = fs::read_symlink(exe, error);
    if (error || running == program) return;
    std::this_thread::yield();
  }
}

// Runs interrupted at random moments while kavro-sp runs, by every signal a
// user, a terminal or a closed pipe sends, and by SIGKILL: OUT is always the
// old file or the new one, whole, and no temporary file (it holds the Wi-Fi
// password) is left. SIGKILL cannot be caught: the temporary file has no
// name but for the two system calls that name it and rename it, so a kill
// can leave one only in that moment, complete and with OUT's own mode and
// owner (readable by no one who cannot read OUT); the count shows how rare.
// One case per signal, so that the runs spread over the machine's cores.
class InterruptedRuns : public OutputSafety, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptedRuns, LeaveTheOldFileOrTheNewOneAndNothingElse) {
  const int signal_number = GetParam();
  const fs::path out = folder_ / "out.sp";
  const std::string old_bytes = file_contents(kExample);
  const std::string new_bytes = example_with_month_one();
  const std::vector<std::string> arguments{"set", "--force", kExample, "month=1", "-o", "out.sp"};

  // How long a run takes here from the moment kavro-sp runs, so the
  // signals fall across all of it (and not on the test's own fork).
  std::vector<std::chrono::microseconds> durations;
  for (int i = 0; i < 7; ++i) {
    kavro_test::ControlledChild child(kProgram, arguments, folder_);
    child.close_input();
    wait_for_program(child);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(child.wait().exit_status, 0);
    durations.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }
  std::sort(durations.begin(), durations.end());
  const long spread = static_cast<long>(durations[3].count()) * 5 / 4;

  std::mt19937 random(20261224U + static_cast<unsigned>(signal_number));
  std::uniform_int_distribution<long> delay(0, spread);
  constexpr int kRuns = 400;
  int replaced = 0, kept = 0, left_behind = 0;
  for (int run_index = 0; run_index < kRuns; ++run_index) {
    write_file(out, old_bytes);
    kavro_test::ControlledChild child(kProgram, arguments, folder_);
    child.close_input();
    wait_for_program(child);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    child.send(signal_number);
    const kavro_test::ControlledEnd end = child.wait();
    const std::string now = file_contents(out);
    ASSERT_TRUE(now == old_bytes || now == new_bytes) << "signal " << signal_number << ": OUT is a part";
    (now == new_bytes ? replaced : kept) += 1;
    for (const std::string& name : names()) {
      if (name == "out.sp") continue;
      ++left_behind;
      struct stat status {};
      ASSERT_EQ(stat((folder_ / name).c_str(), &status), 0);
      EXPECT_EQ(file_contents(folder_ / name), new_bytes) << "a temporary file holding a part";
      fs::remove(folder_ / name);
    }
    (void)end;
  }
  std::cout << "signal " << signal_number << " (" << strsignal(signal_number) << "): " << kRuns << " runs, " << replaced
            << " replaced OUT, " << kept << " kept it, " << left_behind << " left a temporary file\n";
  if (signal_number == SIGKILL) {
    // About 1 in 100 here, more on a loaded machine, where the moment
    // stretches; a temporary file named from the start was left by about
    // 1 kill in 6.
    EXPECT_LE(left_behind, kRuns / 20) << "SIGKILL";
  } else {
    EXPECT_EQ(left_behind, 0) << strsignal(signal_number);
  }
}

// Every signal a user, a terminal or a closed pipe sends, and SIGKILL.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRuns, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

// Sets environment variables for the runs of a scope, and puts them back.
class ScopedEnvironment {
 public:
  void set(const std::string& name, const std::string& value) {
    const char* before = std::getenv(name.c_str());
    saved_.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// kavro-sp with interposed_file_calls.c loaded (see there for `steering`),
// OUT in the folder out/, and the calls it traced.
class InterposedOutput : public OutputSafety {
 protected:
  void SetUp() override {
    OutputSafety::SetUp();
    fs::create_directory(out_folder());
  }

  fs::path out_folder() const { return folder_ / "out"; }

  ChildResult run_interposed(const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& steering) {
    const fs::path trace = folder_ / "trace.txt";
    fs::remove(trace);
    ScopedEnvironment environment;
    environment.set("LD_PRELOAD", program_path(KAVRO_INTERPOSED_FILE_CALLS).string());
    // AddressSanitizer wants its runtime first of all libraries; the
    // interposer comes first on purpose.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    environment.set("KAVRO_INTERPOSE_TRACE", trace.string());
    for (const auto& [name, value] : steering) environment.set(name, value);
    const ChildResult result = run(arguments);
    trace_.clear();
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);) trace_.push_back(line);
    return result;
  }

  // Where in the trace `line` first is, from `from` on; the trace's size if
  // nowhere.
  std::size_t position(const std::string& line, std::size_t from = 0) const {
    const auto found =
        std::find(trace_.begin() + static_cast<std::ptrdiff_t>(std::min(from, trace_.size())), trace_.end(), line);
    return static_cast<std::size_t>(found - trace_.begin());
  }

  // Where the trace renames a temporary file of out/ over out/out.sp; the
  // trace's size if nowhere.
  std::size_t rename_over_out() const {
    for (std::size_t i = 0; i < trace_.size(); ++i) {
      const std::string& line = trace_[i];
      const std::string to = " out/out.sp";
      if (line.rfind("rename out/.kavro-sp-", 0) == 0 && line.size() > to.size() &&
          line.compare(line.size() - to.size(), to.size(), to) == 0) {
        return i;
      }
    }
    return trace_.size();
  }

  std::string trace_text() const {
    std::string text;
    for (const std::string& line : trace_) text += "  " + line + "\n";
    return text;
  }

  static std::string identity(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return "?";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }

  std::vector<std::string> trace_;
};

// The new OUT is on the disk before its name is, and its name only once the
// folder is: the new file flushed before the rename, the folder after it.
// Without the first, a crash can leave OUT empty; without the second, the
// old OUT. Both ways of making the temporary file: unnamed (O_TMPFILE) and,
// where the file system has no O_TMPFILE, named from the start.
TEST_F(InterposedOutput, TheNewFileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  const struct {
    int line;
    bool without_tmpfile;
    bool out_exists;
  } cases[] = {
      {__LINE__, false, true},
      {__LINE__, false, false},
      {__LINE__, true, true},
      {__LINE__, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case at line " << c.line);
    const fs::path out = out_folder() / "out.sp";
    fs::remove(out);
    if (c.out_exists) write_file(out, "old\r\n");
    std::vector<std::pair<std::string, std::string>> steering;
    if (c.without_tmpfile) steering.emplace_back("KAVRO_INTERPOSE_NO_TMPFILE", "1");
    const ChildResult result = run_interposed({"set", kExample, "month=1", "-o", "out/out.sp"}, steering);
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(file_contents(out), example_with_month_one());
    EXPECT_EQ(kavro_test::folder_entries(out_folder()), std::vector<std::string>{"out.sp"});

    const std::size_t rename_at = rename_over_out();
    ASSERT_LT(rename_at, trace_.size()) << "no rename over OUT:\n" << trace_text();
    // The renamed file is OUT now: its identity is the one flushed.
    EXPECT_LT(position("fsync file " + identity(out)), rename_at) << "OUT not flushed before the rename:\n"
                                                                  << trace_text();
    EXPECT_LT(position("fsync folder " + identity(out_folder()), rename_at + 1), trace_.size())
        << "the folder not flushed after the rename:\n"
        << trace_text();
  }
}

// Where the temporary file has a name from the start, someone else may have
// made that name first (a link to a file of theirs, a file they can read):
// such a file is never opened, let alone written and renamed over OUT.
TEST_F(InterposedOutput, ANameSomeoneElseMadeFirstIsNeverWrittenThrough) {
  std::string planted;
  while (planted.size() < 2000) planted += "a file somebody else made, readable by them\n";
  const fs::path out = out_folder() / "out.sp";
  write_file(out, "old\r\n");
  const ChildResult result = run_interposed({"set", kExample, "month=1", "-o", "out/out.sp"},
                                            {{"KAVRO_INTERPOSE_NO_TMPFILE", "1"}, {"KAVRO_INTERPOSE_PLANT", planted}});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(file_contents(out), example_with_month_one());
  std::vector<std::string> entries = kavro_test::folder_entries(out_folder());
  ASSERT_EQ(entries.size(), 2u) << "nothing was planted:\n" << trace_text();
  const std::string planted_name = entries[0] == "out.sp" ? entries[1] : entries[0];
  EXPECT_EQ(planted_name.rfind(".kavro-sp-", 0), 0u) << planted_name;
  EXPECT_EQ(file_contents(out_folder() / planted_name), planted);
  EXPECT_NE(position("planted out/" + planted_name), trace_.size()) << trace_text();
}

// A signal the caller ignores (nohup's SIGHUP, a background job's SIGINT)
// stays ignored while OUT is replaced: the run goes on to its end. One that
// is not ignored ends the run as it would end any program, with OUT whole
// and no temporary file left. The signal comes at the rename, the moment
// the cleanup is armed.
TEST_F(InterposedOutput, ASignalTheCallerIgnoresStaysIgnored) {
  const struct {
    int line;
    int signal_number;
    bool ignored;
  } cases[] = {
      {__LINE__, SIGHUP, true},  {__LINE__, SIGINT, true},  {__LINE__, SIGTERM, true},
      {__LINE__, SIGHUP, false}, {__LINE__, SIGINT, false}, {__LINE__, SIGTERM, false},
  };
  for (const bool without_tmpfile : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "case at line " << c.line << ": " << strsignal(c.signal_number)
                                      << (without_tmpfile ? ", without O_TMPFILE" : ""));
      const fs::path out = out_folder() / "out.sp";
      write_file(out, "old\r\n");
      std::vector<std::pair<std::string, std::string>> steering = {
          {"KAVRO_INTERPOSE_SIGNAL_AT_RENAME", std::to_string(c.signal_number)}};
      if (without_tmpfile) steering.emplace_back("KAVRO_INTERPOSE_NO_TMPFILE", "1");
      // Ignored here, so ignored in the child, as nohup and a shell leave it.
      struct sigaction ignore {
      }, previous{};
      ignore.sa_handler = c.ignored ? SIG_IGN : SIG_DFL;
      sigemptyset(&ignore.sa_mask);
      sigaction(c.signal_number, &ignore, &previous);
      const ChildResult result = run_interposed({"set", kExample, "month=1", "-o", "out/out.sp"}, steering);
      sigaction(c.signal_number, &previous, nullptr);
      if (c.ignored) {
        EXPECT_EQ(result.end_signal, 0) << strsignal(result.end_signal);
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
      } else {
        EXPECT_EQ(result.end_signal, c.signal_number);
      }
      EXPECT_LT(rename_over_out(), trace_.size()) << "the run ended before the rename:\n" << trace_text();
      EXPECT_EQ(file_contents(out), example_with_month_one());
      EXPECT_EQ(kavro_test::folder_entries(out_folder()), std::vector<std::string>{"out.sp"});
    }
  }
}

}  // namespace
