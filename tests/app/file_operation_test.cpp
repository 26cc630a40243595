// The start button's file operation on real files in a temp folder: round trips, the
// output names, every failure box and what each failure leaves on disk (nothing new,
// no temporary file, an existing output untouched).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "box_texts.h"
#include "app_test_support.h"
#include "file_coder.h"
#include "code_buffer.h"
#include "texts.h"
#include "vectors.h"

using namespace test_support;

namespace {

int PauseCount = 0;
void WINAPI CountPause(DWORD milliseconds) {
  EXPECT_EQ(milliseconds, 1000u);
  ++PauseCount;
}

// What CodeBuffer makes of data: the bytes the operation must write.
std::string Coded(std::string data, const std::string& password, bool encode) {
  CodeBuffer(reinterpret_cast<std::uint8_t*>(&data[0]), static_cast<std::uint32_t>(data.size()),
             password.c_str(), encode ? 1 : 0);
  return data;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return data;
}

// A file of the given size whose bytes are never written (a sparse file on Linux).
bool MakeSizedFile(const std::string& path, std::uint64_t size) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
}

const UINT ErrorStyle = MB_OK | MB_ICONERROR;
const UINT DoneStyle = MB_OK | MB_ICONINFORMATION;

class FileOperation : public testing::Test {
 protected:
  void SetUp() override {
    CreateMainWindow();
    PauseCount = 0;
    PauseBeforeDecoding = CountPause;
  }
  void TearDown() override {
    PauseBeforeDecoding = Sleep;
    DestroyMainWindow();
  }

  // Puts the texts in the two fields and presses start in the given mode.
  bool Run(const std::string& name, const std::string& password, bool encode) {
    SetWindowTextA(AppState.hwndFileName, name.c_str());
    SetWindowTextA(AppState.hwndPassword, password.c_str());
    AppState.EncodeMode = encode ? 1 : 0;
    RecordedBoxes.clear();
    return RunFileOperation(AppState.FileNameBuffer, AppState.PasswordBuffer);
  }

  // The one box of the last run.
  void ExpectBox(HWND owner, const char* text, const char* caption, UINT style) {
    ASSERT_EQ(RecordedBoxes.size(), 1u);
    EXPECT_EQ(RecordedBoxes[0].owner, owner);
    EXPECT_EQ(RecordedBoxes[0].text, text);
    EXPECT_EQ(RecordedBoxes[0].caption, caption);
    EXPECT_EQ(RecordedBoxes[0].type, style);
  }

  TempFolder dir;
  BoxRecorder boxes;
};

// Runs with the current directory in a folder, so that short relative names work.
struct CurrentDirectory {
  char saved[MAX_PATH];
  explicit CurrentDirectory(const std::string& path) {
    GetCurrentDirectoryA(sizeof saved, saved);
    SetCurrentDirectoryA(path.c_str());
  }
  ~CurrentDirectory() { SetCurrentDirectoryA(saved); }
};

TEST_F(FileOperation, EncodeThenDecodeRestoresTheFileWithCodeBufferBytes) {
  struct Case {
    std::size_t size;
    std::string password;
  };
  const Case cases[] = {
      {1, "p"},
      {1000, "MYSECRET"},
      {FileChunkSize + 17, "пароль с пробелом"},  // crosses a chunk boundary
      {4099, std::string(255, '\xFE')},          // the longest password
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", password length " +
                 std::to_string(c.password.size()));
    TempFolder folder;
    const std::string plain = Pattern(c.size, static_cast<unsigned>(c.size));
    ASSERT_TRUE(WriteBytes(folder / "plan.txt", plain));

    PauseCount = 0;
    EXPECT_TRUE(Run(folder / "plan.txt", c.password, true));
    ExpectBox(AppState.hwndMain, box::Encoded, box::FinishedCaption, DoneStyle);
    const std::string coded = ReadBytes(folder / "plan.txt_code");
    EXPECT_TRUE(SameBytes(coded, Coded(plain, c.password, true)));
    EXPECT_TRUE(SameBytes(ReadBytes(folder / "plan.txt"), plain));
    EXPECT_EQ(ListFolder(folder.path), (std::vector<std::string>{"plan.txt", "plan.txt_code"}));
    EXPECT_EQ(PauseCount, 0);

    // Decoding replaces the existing plan.txt without a question.
    ASSERT_TRUE(WriteBytes(folder / "plan.txt", "stale"));
    EXPECT_TRUE(Run(folder / "plan.txt_code", c.password, false));
    ExpectBox(AppState.hwndMain, box::Decoded, box::FinishedCaption, DoneStyle);
    EXPECT_TRUE(SameBytes(ReadBytes(folder / "plan.txt"), plain));
    EXPECT_EQ(ListFolder(folder.path), (std::vector<std::string>{"plan.txt", "plan.txt_code"}));
    EXPECT_EQ(PauseCount, 1) << "decoding pauses once, before it codes";
  }
}

// Every vector of the coded-format corpus, through the window: the plain file encodes
// to the coded bytes, and the coded file decodes to the plain bytes. The password goes
// through the password field as its Windows-1251 bytes.
TEST_F(FileOperation, CorpusVectorsCodeInBothDirections) {
  for (const test_vectors::Vector& v : test_vectors::LoadVectors()) {
    SCOPED_TRACE(v.name);
    TempFolder folder;
    ASSERT_TRUE(WriteBytes(folder / "plain.bin", v.plain));
    EXPECT_TRUE(Run(folder / "plain.bin", v.password, true));
    ExpectBox(AppState.hwndMain, box::Encoded, box::FinishedCaption, DoneStyle);
    EXPECT_TRUE(SameBytes(ReadBytes(folder / "plain.bin_code"), v.coded));

    ASSERT_TRUE(WriteBytes(folder / "coded.bin_code", v.coded));
    EXPECT_TRUE(Run(folder / "coded.bin_code", v.password, false));
    ExpectBox(AppState.hwndMain, box::Decoded, box::FinishedCaption, DoneStyle);
    EXPECT_TRUE(SameBytes(ReadBytes(folder / "coded.bin"), v.plain));
  }
}

TEST_F(FileOperation, AnExistingLongerOutputIsReplacedWhole) {
  const std::string plain = "short";
  ASSERT_TRUE(WriteBytes(dir / "a.bin", plain));
  ASSERT_TRUE(WriteBytes(dir / "a.bin_code", std::string(10000, 'x')));
  EXPECT_TRUE(Run(dir / "a.bin", "pw", true));
  EXPECT_TRUE(SameBytes(ReadBytes(dir / "a.bin_code"), Coded(plain, "pw", true)));
}

TEST_F(FileOperation, OutputNameRule) {
  struct Case {
    const char* input;
    bool encode;
    const char* output;
  };
  const Case cases[] = {
      {"plan.txt", true, "plan.txt_code"},
      {"plan.txt_code", false, "plan.txt"},
      {"plan.txt", false, "pla"},  // the last five characters go, whatever they are
      {"file.txt", false, "fil"},
      {"x_code", false, "x"},
      {"sub\\plan.txt", false, "sub\\pla"},
      {"sub\\plan.txt", true, "sub\\plan.txt_code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.encode ? " encoded" : " decoded"));
    TempFolder folder;
    CreateDirectoryA((folder / "sub").c_str(), nullptr);
    CurrentDirectory here(folder.path);
    const std::string plain = Pattern(300, 7);
    ASSERT_TRUE(WriteBytes(folder / c.input, plain));
    EXPECT_TRUE(Run(c.input, "key", c.encode));
    EXPECT_TRUE(SameBytes(ReadBytes(folder / c.output), Coded(plain, "key", c.encode)));
    EXPECT_EQ(std::string(AppState.FileNameBuffer), c.input);
  }
}

// A path of exactly length characters in the temp folder, ending in ending.
std::string PathOfLength(const TempFolder& folder, std::size_t length, const std::string& ending) {
  const std::string head = folder.path + "\\";
  return head + std::string(length - head.size() - ending.size(), 'n') + ending;
}

TEST_F(FileOperation, EveryNameTheFieldHoldsIsTakenWholeAndTooLongOutputsAreRefused) {
  struct Case {
    std::size_t length;
    bool encode;
    bool fits;  // whether the output name fits 259 characters
  };
  const Case cases[] = {
      {254, true, true},     // encoded into 259 characters
      {255, true, false},    // would need 260
      {259, true, false},
      {259, false, true},    // the longest name the field holds, decoded into 254
      {256, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.encode ? " encoded" : " decoded"));
    TempFolder folder;
    const std::string input = PathOfLength(folder, c.length, c.encode ? ".txt" : "_code");
    ASSERT_EQ(input.size(), c.length);
    const std::string plain = Pattern(100, 3);
    ASSERT_TRUE(WriteBytes(input, plain));

    const bool done = Run(input, "key", c.encode);
    EXPECT_EQ(std::string(AppState.FileNameBuffer), input) << "taken whole";
    if (c.fits) {
      EXPECT_TRUE(done);
      const std::string output =
          c.encode ? input + "_code" : input.substr(0, input.size() - CodedSuffixLength);
      EXPECT_TRUE(SameBytes(ReadBytes(output), Coded(plain, "key", c.encode)));
      EXPECT_EQ(ListFolder(folder.path).size(), 2u);
    } else {
      EXPECT_FALSE(done);
      ExpectBox(AppState.hwndMain, box::NameTooLong, box::ErrorCaption, ErrorStyle);
      EXPECT_EQ(ListFolder(folder.path).size(), 1u);
    }
  }
  // Refused before any file is looked at: a missing file of such a name is not "not found".
  EXPECT_FALSE(Run(PathOfLength(dir, 255, ".txt"), "key", true));
  ExpectBox(AppState.hwndMain, box::NameTooLong, box::ErrorCaption, ErrorStyle);
}

TEST_F(FileOperation, DecodingANameOfFiveCharactersOrFewerIsRefused) {
  CurrentDirectory here(dir.path);
  for (const char* name : {"abcde", "a", ""}) {
    SCOPED_TRACE(std::string("name \"") + name + "\"");
    if (*name) {
      ASSERT_TRUE(WriteBytes(dir / name, "data"));
    }
    EXPECT_FALSE(Run(name, "key", false));
    ExpectBox(AppState.hwndMain, box::NameTooShort, box::ErrorCaption, ErrorStyle);
  }
  EXPECT_EQ(ListFolder(dir.path), (std::vector<std::string>{"a", "abcde"}));
  EXPECT_EQ(PauseCount, 0);
}

// Each failure: its box, result false, and the folder as it was (no output, no
// temporary file, an existing output with its old bytes).
TEST_F(FileOperation, FailuresShowTheirBoxAndLeaveTheFolderAsItWas) {
  struct Case {
    const char* what;
    void (*prepare)(const TempFolder& folder);
    const char* field;  // relative to the folder; "" stays empty
    const char* password;
    bool encode;
    bool ownedByMain;
    const char* text;
    const char* caption;
  };
  auto none = [](const TempFolder&) {};
  const Case cases[] = {
      {"missing file", none, "missing.txt", "key", true, true, box::NotFound, box::ErrorCaption},
      {"missing file, decoding", none, "missing.txt_code", "key", false, true, box::NotFound,
       box::ErrorCaption},
      {"a folder", [](const TempFolder& f) { CreateDirectoryA((f / "folder").c_str(), nullptr); },
       "folder", "key", true, true, box::NotFound, box::ErrorCaption},
      {"empty field", none, "", "key", true, true, box::NotFound, box::ErrorCaption},
      {"empty file", [](const TempFolder& f) { WriteBytes(f / "empty.txt", ""); }, "empty.txt",
       "key", true, false, box::EmptyFile, box::EmptyFileCaption},
      {"empty password", [](const TempFolder& f) { WriteBytes(f / "plan.txt", "data"); },
       "plan.txt", "", true, true, box::EnterPassword, box::ErrorCaption},
      // Before the file is opened: a missing file with no password asks for the password.
      {"empty password, missing file", none, "missing.txt", "", false, true, box::EnterPassword,
       box::ErrorCaption},
      {"2^31 bytes", [](const TempFolder& f) { MakeSizedFile(f / "big.bin", 0x80000000ull); },
       "big.bin", "key", true, true, box::FileTooLarge, box::ErrorCaption},
      // Its low 32 bits say 1: no truncated size may be used.
      {"2^32 + 1 bytes",
       [](const TempFolder& f) { MakeSizedFile(f / "big.bin", 0x100000001ull); }, "big.bin",
       "key", true, true, box::FileTooLarge, box::ErrorCaption},
      {"output is a folder",
       [](const TempFolder& f) {
         WriteBytes(f / "plan.txt", "data");
         CreateDirectoryA((f / "plan.txt_code").c_str(), nullptr);
         WriteBytes(f / "plan.txt_code\\inside", "kept");
       },
       "plan.txt", "key", true, true, box::WriteFailed, box::ErrorCaption},
      {"decoded output is a folder",
       [](const TempFolder& f) {
         WriteBytes(f / "plan.txt_code", "data");
         CreateDirectoryA((f / "plan.txt").c_str(), nullptr);
       },
       "plan.txt_code", "key", false, true, box::WriteFailed, box::ErrorCaption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    c.prepare(folder);
    WriteBytes(folder / "plan.txt_code.keep", "old");  // a bystander
    const std::vector<std::string> before = ListFolder(folder.path);
    const std::string field = *c.field ? folder / c.field : "";

    EXPECT_FALSE(Run(field, c.password, c.encode));
    ExpectBox(c.ownedByMain ? AppState.hwndMain : nullptr, c.text, c.caption, ErrorStyle);
    EXPECT_EQ(ListFolder(folder.path), before);
    EXPECT_TRUE(SameBytes(ReadBytes(folder / "plan.txt_code.keep"), "old"));
    if (Exists(folder / "plan.txt_code\\inside")) {
      EXPECT_TRUE(SameBytes(ReadBytes(folder / "plan.txt_code\\inside"), "kept"));
    }
    // The buffers hold the fields' texts after every start.
    EXPECT_EQ(std::string(AppState.FileNameBuffer), field);
    EXPECT_EQ(std::string(AppState.PasswordBuffer), c.password);
  }
}

TEST_F(FileOperation, TheSizeQueryFailingShowsTheUnownedSizeBox) {
  // A pipe opens like a file but has no size.
  const char* pipeName = "\\\\.\\pipe\\veltrax-size-test";
  HANDLE server = CreateNamedPipeA(pipeName, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                   nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const bool done = Run(pipeName, "key", true);
  CloseHandle(server);
  EXPECT_FALSE(done);
  ExpectBox(nullptr, box::SizeFailure, box::SizeFailureCaption, ErrorStyle);
}

TEST_F(FileOperation, WhileAMaskShowsThePasswordComesFromTheBufferNotTheField) {
  const std::string plain = Pattern(500, 9);
  ASSERT_TRUE(WriteBytes(dir / "plan.txt", plain));
  std::strcpy(AppState.PasswordBuffer, "typed");
  AppState.MaskState = 1;
  EXPECT_TRUE(Run(dir / "plan.txt", "............", true));
  EXPECT_TRUE(SameBytes(ReadBytes(dir / "plan.txt_code"), Coded(plain, "typed", true)));
  EXPECT_EQ(std::string(AppState.PasswordBuffer), "typed");
  EXPECT_EQ(WindowText(AppState.hwndPassword), "............");
}

// The two unowned boxes leave the main window enabled; a start pressed meanwhile
// runs a whole second operation inside the first, which then only reports failure.
TEST_F(FileOperation, AnOperationNestedInAnUnownedBoxCompletes) {
  ASSERT_TRUE(WriteBytes(dir / "empty.txt", ""));
  ASSERT_TRUE(WriteBytes(dir / "plan.txt", "data"));
  static std::string nestedName;
  static bool nestedDone;
  nestedName = dir / "plan.txt";
  nestedDone = false;
  WhileBoxOpen = [](const Box& box) {
    if (box.owner != nullptr) return;
    SetWindowTextA(AppState.hwndFileName, nestedName.c_str());
    WhileBoxOpen = nullptr;
    nestedDone = RunFileOperation(AppState.FileNameBuffer, AppState.PasswordBuffer);
  };
  EXPECT_FALSE(Run(dir / "empty.txt", "key", true));
  EXPECT_TRUE(nestedDone);
  ASSERT_EQ(RecordedBoxes.size(), 2u);
  EXPECT_EQ(RecordedBoxes[0].text, box::EmptyFile);
  EXPECT_EQ(RecordedBoxes[1].text, box::Encoded);
  EXPECT_TRUE(SameBytes(ReadBytes(dir / "plan.txt_code"), Coded("data", "key", true)));
}

// The real boxes: the recorder's arguments reach MessageBoxA as they are.
TEST_F(FileOperation, RealMessageBoxesCarryTextCaptionOwnerAndIcon) {
  ShowMessage = MessageBoxA;
  ASSERT_TRUE(WriteBytes(dir / "plan.txt", "data"));
  ASSERT_TRUE(WriteBytes(dir / "empty.txt", ""));
  struct Case {
    std::string field;
    const char* password;
    bool done;
    const char* text;
    const char* caption;
    bool owned;
    LPCSTR icon;
  };
  const Case cases[] = {
      {dir / "plan.txt", "", false, box::EnterPassword, box::ErrorCaption, true, IDI_HAND},
      {dir / "empty.txt", "key", false, box::EmptyFile, box::EmptyFileCaption, false, IDI_HAND},
      {dir / "plan.txt", "key", true, box::Encoded, box::FinishedCaption, true, IDI_ASTERISK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WindowCatcher catcher;
    SetWindowTextA(AppState.hwndFileName, c.field.c_str());
    SetWindowTextA(AppState.hwndPassword, c.password);
    EXPECT_EQ(RunFileOperation(AppState.FileNameBuffer, AppState.PasswordBuffer), c.done);
    ASSERT_EQ(CaughtWindows.size(), 1u);
    const CaughtWindow& box = CaughtWindows[0];
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.owner, c.owned ? AppState.hwndMain : nullptr);
    EXPECT_EQ(box.icon, LoadIconA(nullptr, c.icon));
  }
}

// ---- places a Windows program cannot make --------------------------------------
// A native script run by CTest prepares them and names their Linux folder in
// VELTRAX_SPECIAL_FILES: a 256 KiB tmpfs ("small"), a read-only one holding plan.txt and
// plan.txt_code ("readonly"), and a link to a sysfs file ("shortread\\online"), which
// states 4096 bytes and reads as a few. Wine sees / as drive Z:.

std::string SpecialPlace(const char* name) {
  const char* root = std::getenv("VELTRAX_SPECIAL_FILES");
  if (!root || !*root) return "";
  std::string path = std::string("Z:") + root + "/" + name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A mounted disk of the script, or "" when it could not mount it.
std::string MountedDisk(const char* name) {
  const std::string disk = SpecialPlace(name);
  return !disk.empty() && Exists(disk + "\\ready") ? disk : "";
}

TEST_F(FileOperation, AShortReadWritesNothing) {
  const std::string folder = SpecialPlace("shortread");
  const std::string input = folder + "\\online";
  HANDLE h = folder.empty() ? INVALID_HANDLE_VALUE
                            : CreateFileA(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "no short-reading file: run through ctest, whose fixture links one";
  }
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  CloseHandle(h);
  const std::string content = ReadBytes(input);
  ASSERT_GT(static_cast<std::uint64_t>(size.QuadPart), content.size()) << "reads as stated";

  EXPECT_FALSE(Run(input, "key", true));
  ExpectBox(AppState.hwndMain, box::ReadFailed, box::ErrorCaption, ErrorStyle);
  EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"online"}));
}

TEST_F(FileOperation, AFullDiskFailsAndLeavesTheExistingOutput) {
  const std::string disk = MountedDisk("small");
  if (disk.empty()) {
    GTEST_SKIP() << "no small test disk: run through ctest as root (its fixture mounts a tmpfs)";
  }
  const std::string input = disk + "\\plan.txt";
  const std::string output = disk + "\\plan.txt_code";
  // The disk holds 256 KiB: the input fits, a second copy of it does not.
  ASSERT_TRUE(WriteBytes(input, Pattern(160 * 1024, 1)));
  ASSERT_TRUE(WriteBytes(output, "old"));
  const std::vector<std::string> before = ListFolder(disk);
  const bool done = Run(input, "key", true);
  const std::string left = ReadBytes(output);
  const std::vector<std::string> after = ListFolder(disk);
  DeleteFileA(input.c_str());
  DeleteFileA(output.c_str());

  EXPECT_FALSE(done);
  ExpectBox(AppState.hwndMain, box::WriteFailed, box::ErrorCaption, ErrorStyle);
  EXPECT_EQ(left, "old");
  EXPECT_EQ(after, before);
}

TEST_F(FileOperation, AReadOnlyFolderFailsAndLeavesTheExistingOutput) {
  std::string disk = MountedDisk("readonly");
  if (disk.empty()) {
    // Without the mount, a folder marked read-only; Wine as root may still write there.
    disk = dir / "readonly";
    CreateDirectoryA(disk.c_str(), nullptr);
    WriteBytes(disk + "\\plan.txt", "data");
    WriteBytes(disk + "\\plan.txt_code", "old");
    SetFileAttributesA(disk.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string probe = disk + "\\probe";
    if (WriteBytes(probe, "x")) {
      DeleteFileA(probe.c_str());
      SetFileAttributesA(disk.c_str(), FILE_ATTRIBUTE_NORMAL);
      GTEST_SKIP() << "a folder marked read-only still takes new files here (Wine as root), "
                      "and no read-only test disk is mounted (run through ctest as root)";
    }
  }
  const std::vector<std::string> before = ListFolder(disk);
  EXPECT_FALSE(Run(disk + "\\plan.txt", "key", true));
  ExpectBox(AppState.hwndMain, box::WriteFailed, box::ErrorCaption, ErrorStyle);
  EXPECT_TRUE(SameBytes(ReadBytes(disk + "\\plan.txt_code"), "old"));
  EXPECT_EQ(ListFolder(disk), before);
}

}  // namespace
