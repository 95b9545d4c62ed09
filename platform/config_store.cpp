/*
 * Keeps named DWORD and string values in an in-memory copy of an ini-style file. The kqCFG
 * functions check their arguments and pass the work to one Store, which reads the file on first
 * use, answers reads from memory and notes each written value as changed. A save reads the file
 * again, lays just the changed values over it and swaps the result in. The public Store methods
 * take mutex_, while Load, Find and SaveLocked expect it to be held already.
 */
#include "platform/config_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "platform/kq_types.h"

namespace {

struct Value {
  std::string name;  // as first written
  bool is_string = false;
  uint32_t dword = 0;
  std::string text;
};

struct Section {
  std::string name;
  std::map<std::string, Value> values;  // by lower-case name
};

using Sections = std::map<std::string, Section>;  // by lower-case key

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

bool Unquote(const std::string& s, std::string* out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  out->clear();
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    // The bound keeps a backslash just before the closing quote from taking that quote as its
    // escaped character; the backslash is then kept as plain text.
    if (c == '\\' && i + 2 < s.size()) {
      char n = s[++i];
      *out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      *out += c;
    }
  }
  return true;
}

// Comments, lines it cannot read and values before the first section are skipped without an error.
// Since Format writes from the result, a save does not carry them over.
Sections Parse(const std::string& text) {
  Sections sections;
  Section* current = nullptr;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      std::string key = t.substr(1, t.size() - 2);
      // A section that appears twice is merged under its first spelling. The pointer kept in
      // current stays valid because std::map does not move its elements on insertion.
      Section& s = sections[Lower(key)];
      if (s.name.empty()) s.name = key;
      current = &s;
      continue;
    }
    size_t eq = t.find('=');
    if (!current || eq == std::string::npos) continue;
    Value v;
    v.name = Trim(t.substr(0, eq));
    std::string raw = Trim(t.substr(eq + 1));
    if (raw.rfind("dword:", 0) == 0) {
      char* end = nullptr;
      unsigned long n = std::strtoul(raw.c_str() + 6, &end, 16);
      if (end == raw.c_str() + 6) continue;
      v.dword = static_cast<uint32_t>(n);
    } else if (Unquote(raw, &v.text)) {
      v.is_string = true;
    } else {
      continue;
    }
    if (!v.name.empty()) current->values[Lower(v.name)] = v;
  }
  return sections;
}

std::string Format(const Sections& sections) {
  std::string out = "; Mirovane configuration. Key and value names are not case-sensitive.\n";
  for (const auto& [lk, s] : sections) {
    if (s.values.empty()) continue;
    out += "\n[" + s.name + "]\n";
    for (const auto& [ln, v] : s.values) {
      // Eight hex digits and the terminator fit; 255 is written as 000000ff, which Parse reads
      // back in base 16.
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08x", v.dword);
      out += v.name + "=" + (v.is_string ? Quote(v.text) : std::string("dword:") + hex) + "\n";
    }
  }
  return out;
}

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

// Creates the parent folders of a file path, not its last part: for /a/b/config.ini it makes /a
// and /a/b. Starting at 1 passes over a leading slash.
bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

class Store {
 public:
  uint32_t ReadDword(const char* key, const char* name, uint32_t* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Load();
    const Value* v = Find(key, name);
    if (!v || v->is_string) return 1;
    *value = v->dword;
    return 0;
  }

  uint32_t ReadString(const char* key, const char* name, char* buffer, uint32_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    Load();
    const Value* v = Find(key, name);
    if (!v || !v->is_string) return 1;
    // Needs a length of at least 1, which kqCFGValueString checks; at 0 the subtraction would
    // wrap. Longer text is cut and still returns 0: "abcdef" into 4 bytes gives "abc".
    size_t n = std::min<size_t>(v->text.size(), length - 1);
    std::memcpy(buffer, v->text.data(), n);
    buffer[n] = '\0';
    return 0;
  }

  void Write(const char* key, const char* name, const Value& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Load();
    Section& s = sections_[Lower(key)];
    if (s.name.empty()) s.name = key;
    Value& v = s.values[Lower(name)];
    // A value already known keeps its first spelling, even though its content and type are
    // replaced.
    std::string keep_name = v.name.empty() ? std::string(name) : v.name;
    v = value;
    v.name = keep_name;
    dirty_.insert({Lower(key), Lower(name)});
  }

  void Save() {
    std::lock_guard<std::mutex> lock(mutex_);
    SaveLocked();
  }

  std::vector<std::string> Names(const char* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    Load();
    std::vector<std::string> names;
    auto s = sections_.find(Lower(key));
    if (s != sections_.end())
      for (const auto& [lower, value] : s->second.values) names.push_back(value.name.empty() ? lower : value.name);
    return names;
  }

  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    SaveLocked();
    sections_.clear();
    // Changes that SaveLocked could not write are given up here, as the marks go together with the
    // values.
    dirty_.clear();
    loaded_ = false;
    path_.clear();
  }

  std::string Path() {
    std::lock_guard<std::mutex> lock(mutex_);
    Load();
    return path_;
  }

 private:
  // An empty result means memory only. MIROVANE_CONFIG is taken as it stands, even if relative,
  // while the two folder variables count only when they hold absolute paths.
  static std::string LocatePath() {
    if (const char* p = std::getenv("MIROVANE_CONFIG"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
      base = x;
    } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
      base = std::string(h) + "/.config";
    } else {
      return std::string();
    }
    return base + "/mirovane/config.ini";
  }

  void Load() {
    if (loaded_) return;
    // Set before reading, so a missing file is not tried again on each call until Close resets it.
    loaded_ = true;
    path_ = LocatePath();
    std::string text;
    if (!path_.empty() && ReadText(path_, &text)) sections_ = Parse(text);
  }

  const Value* Find(const char* key, const char* name) const {
    auto s = sections_.find(Lower(key));
    if (s == sections_.end()) return nullptr;
    auto v = s->second.values.find(Lower(name));
    return v == s->second.values.end() ? nullptr : &v->second;
  }

  // Writes the changed values into the file as it is now on disk. Failing that, they stay in memory and
  // stay marked changed, so a later save can still write them.
  void SaveLocked() {
    if (!loaded_ || dirty_.empty() || path_.empty()) return;
    if (!MakeFolders(path_)) return;
    // The lock sits on a file of its own because the rename below replaces the config file; a lock
    // on that would stay with the old file and not hold back a process opening the new one.
    std::string lock_path = path_ + ".lock";
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd < 0) return;
    if (flock(lock_fd, LOCK_EX) != 0) {
      close(lock_fd);
      return;
    }
    std::string text;
    Sections on_disk;
    if (ReadText(path_, &text)) on_disk = Parse(text);
    for (const auto& [lk, ln] : dirty_) {
      const Section& mine = sections_[lk];
      // at() finds each entry: Write stores the value before marking it, and sections_ is replaced
      // or cleared only together with dirty_.
      const Value& v = mine.values.at(ln);
      Section& s = on_disk[lk];
      if (s.name.empty()) s.name = mine.name;
      s.values[ln] = v;
    }
    // In the same folder as the target, as rename cannot cross file systems; the process id keeps
    // two processes from sharing one name.
    std::string tmp = path_ + ".tmp." + std::to_string(getpid());
    bool ok = false;
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
      std::string out = Format(on_disk);
      ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
      // ok stands on the right so that the flush, sync and close run even after a failure. The
      // sync comes before the rename so that a crash does not leave the final name on unwritten
      // data.
      ok = (std::fflush(f) == 0) && ok;
      ok = (fsync(fileno(f)) == 0) && ok;
      ok = (std::fclose(f) == 0) && ok;
      if (ok) ok = std::rename(tmp.c_str(), path_.c_str()) == 0;
      if (!ok) std::remove(tmp.c_str());
    }
    flock(lock_fd, LOCK_UN);
    close(lock_fd);
    if (ok) {
      sections_ = std::move(on_disk);  // now also holds what others saved
      dirty_.clear();
    }
  }

  std::mutex mutex_;
  bool loaded_ = false;
  std::string path_;
  Sections sections_;
  std::set<std::pair<std::string, std::string>> dirty_;
};

// Made on first use and freed by mvConfigShutdown at library unload (not by a static destructor, whose
// order against other unload work is not fixed).
std::mutex g_store_mutex;
Store* g_store = nullptr;

// The caller uses the reference after the lock is released, so such calls must have ended before
// mvConfigShutdown deletes the store.
Store& TheStore() {
  std::lock_guard<std::mutex> lock(g_store_mutex);
  if (!g_store) g_store = new Store;
  return *g_store;
}

}  // namespace

uint32_t kqCFGValueDword(uint32_t root, const char* key, const char* name, uint32_t* value, uint32_t create) {
  if (root != kKQConfigRoot || !key || !name || !value) return 1;
  if (create == 0) return TheStore().ReadDword(key, name, value);
  Value v;
  v.dword = *value;
  TheStore().Write(key, name, v);
  return 0;
}

uint32_t kqCFGValueString(uint32_t root, const char* key, const char* name, char* buffer, uint32_t length,
                          uint32_t create) {
  if (root != kKQConfigRoot || !key || !name || !buffer || length == 0) return 1;
  if (create == 0) return TheStore().ReadString(key, name, buffer, length);
  Value v;
  v.is_string = true;
  // strnlen stops at length, so the caller's buffer need not be terminated.
  v.text.assign(buffer, strnlen(buffer, length));
  TheStore().Write(key, name, v);
  return 0;
}

std::vector<std::string> kqCFGValueNames(uint32_t root, const char* key) {
  if (root != kKQConfigRoot || !key) return {};
  return TheStore().Names(key);
}

uint32_t kqCFGSave(uint32_t root, uint32_t, uint32_t) {
  if (root != kKQConfigRoot) return 1;
  TheStore().Save();
  return 0;
}

uint32_t kqCFGClose(uint32_t root, uint32_t) {
  if (root != kKQConfigRoot) return 1;
  TheStore().Close();
  return 0;
}

std::string mvConfigPath() { return TheStore().Path(); }

// A string stored under the name also reads as missing, so the default replaces it. The default is
// returned even when it cannot be saved.
uint32_t mvConfigDword(const char* key, const char* name, uint32_t default_value) {
  uint32_t value = default_value;
  if (kqCFGValueDword(kKQConfigRoot, key, name, &value, 0) != 0) {
    value = default_value;
    kqCFGValueDword(kKQConfigRoot, key, name, &value, 1);
    kqCFGSave(kKQConfigRoot, 0, 0);
  }
  return value;
}

void mvConfigShutdown() {
  Store* store;
  {
    // The pointer is detached under the lock and the file work done after it, so TheStore can make
    // a new store meanwhile.
    std::lock_guard<std::mutex> lock(g_store_mutex);
    store = g_store;
    g_store = nullptr;
  }
  if (store) store->Close();
  delete store;
}
