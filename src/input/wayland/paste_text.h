#pragma once
// Typing what the compositor's keyboard layout cannot type (é on a US layout, emoji, CJK)
// where the compositor takes only the layout's keys (KWin, GNOME): such a run of characters
// goes through the clipboard. The clipboard is set to the run, the paste shortcut (Ctrl+V)
// is tapped, and once the target has read the run (or a bounded wait has passed) the
// clipboard's earlier content is put back. The earlier content is kept within bounds: at
// most kMaxKeptTypes formats and kMaxKeptBytes in all, each read within a bounded time; a
// format that does not fit is not put back.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::input::wayland {

// A run of characters typed alike: as the layout's keys, or pasted.
struct TextRun {
  bool paste = false;
  std::u32string chars;
  bool operator==(const TextRun&) const = default;
};

// The longest run pasted at once, in characters; a longer one is split.
inline constexpr std::size_t kMaxPasteChars = 1024;
// The most runs of one text pasted apart. Each paste waits for its reader, so text that mixes
// the two kinds character by character (a line from the network may hold tens of thousands)
// would hold the keyboard for minutes: beyond this the whole text is pasted, kMaxPasteChars
// at a time.
inline constexpr std::size_t kMaxPasteRuns = 8;

// The UTF-16 units as runs of characters the layout types (`typeable`) and runs it does not.
// A lone surrogate unit, which is no character, is dropped.
std::vector<TextRun> SplitTextRuns(const std::vector<uint16_t>& units,
                                   const std::function<bool(char32_t)>& typeable);

// Types the units in their order: `type` for each character the layout types, `paste` for
// each run it does not (true when a target read the run). Once a paste goes unread the
// target takes no pastes: the text's later runs to paste are dropped, its keys still typed.
void TypeText(const std::vector<uint16_t>& units, const std::function<bool(char32_t)>& typeable,
              const std::function<bool(const std::u32string&)>& paste, const std::function<void(char32_t)>& type);

// The text forms the clipboard offers a run in.
inline constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                             "TEXT"};

// The earlier content of the clipboard, kept while a run is pasted: its formats in the
// order offered, each with its bytes.
struct KeptClipboard {
  std::vector<std::pair<std::string, std::string>> formats;
};

inline constexpr std::size_t kMaxKeptTypes = 32;
inline constexpr std::size_t kMaxTypeNameBytes = 255;
inline constexpr std::size_t kMaxKeptBytes = 8u << 20;
// How long one format of the earlier content may take to read, and all of them.
inline constexpr std::chrono::milliseconds kKeepTypeTimeout{500};
inline constexpr std::chrono::milliseconds kKeepTimeout{1500};
// How long a paste target has to read the run before the earlier content comes back anyway.
inline constexpr std::chrono::milliseconds kPasteReadTimeout{1000};
// After a read that came after the paste shortcut, how long the run stays on the clipboard
// for a further read: a clipboard manager (a history) may read first, the target after it.
inline constexpr std::chrono::milliseconds kPasteQuiet{150};
// How long writing the run or a kept format to a reader may take.
inline constexpr std::chrono::milliseconds kWriteTimeout{1000};

// Reads the file to its end and closes it; nothing when it holds more than `maxBytes` or
// its end does not come within `timeout`.
std::optional<std::string> ReadAllBounded(int fd, std::size_t maxBytes, std::chrono::milliseconds timeout);
// Writes the bytes and closes the file; false when the reader goes away (no SIGPIPE is
// raised) or the bytes do not all go within `timeout`.
bool WriteAllBounded(int fd, std::string_view bytes, std::chrono::milliseconds timeout);

// Which formats of a clipboard to keep, in order: at most kMaxKeptTypes, names no longer than
// kMaxTypeNameBytes, each once.
std::vector<std::string> TypesToKeep(const std::vector<std::string>& offered);

// Which reads of a run on the clipboard are the paste's, for a clipboard's own lock and
// condition: reads before the paste shortcut (a clipboard manager's) do not count.
class PasteReads {
 public:
  void Offered() { counting_ = false, read_ = false; }
  void Pasting() { counting_ = true; }
  // A reader began or finished reading the run.
  void Read() {
    if (!counting_) return;
    read_ = true;
    last_ = std::chrono::steady_clock::now();
  }
  // Waits, the lock held and `cv` told of each Read, until a read since Pasting and
  // kPasteQuiet with no further read, or `timeout`; whether the run was read.
  bool Await(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds timeout);

 private:
  bool counting_ = false;
  bool read_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// A compositor's clipboard as the paste fallback uses it.
class PasteClipboard {
 public:
  virtual ~PasteClipboard() = default;
  // Keeps the clipboard's content (unless it is kept already) and makes `text` the
  // clipboard's, the compositor having taken it before this returns; false when it refused.
  virtual bool Offer(const std::string& text) = 0;
  // Marks the paste shortcut as sent: only reads that come after it count as the paste's.
  virtual void Pasting() = 0;
  // Waits until a target has read the offered text since Pasting (and kPasteQuiet has passed
  // with no further read), at most `timeout`, then puts the kept content back (or empties the
  // clipboard, where it was empty). False when nobody read it in time.
  virtual bool AwaitReadAndRestore(std::chrono::milliseconds timeout) = 0;
};

}  // namespace orvane::input::wayland
