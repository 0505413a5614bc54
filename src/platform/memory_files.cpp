/*
 * Keeps a small file system in memory and serves it through calls shaped like the POSIX ones,
 * reporting errors through errno. One Tree holds the shared state: the nodes under a root, the
 * current directory as text, and the descriptor table. A path is first resolved by Walk; Open then
 * turns the node it found into a descriptor, and reads, writes, seeks and locks go through that
 * number. Names and descriptors share ownership of a node, so an unlinked file keeps its bytes
 * until its last descriptor is closed. PutFile and MakeDirectories ignore the permission bits,
 * while Open, Rename, Unlink and MakeDirectory test the owner's bits.
 */
#include "platform/memory_files.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

namespace kv::platform {

namespace {

// Numbers begin at 65536, and Fd answers EBADF for a smaller one.
constexpr int kFirstFd = 1 << 16;
constexpr dev_t kDevice = 0x6b76;
// The largest size Put and Truncate allow, 1 GiB; it also keeps offset arithmetic in Put far from
// overflow.
constexpr off_t kMaxFileBytes = off_t(1) << 30;
constexpr int64_t kDefaultFreeBytes = int64_t(1) << 30;

// Tree creates nodes with make_shared only, which Open relies on: it calls shared_from_this on the
// raw pointer a walk returned.
struct Node : std::enable_shared_from_this<Node> {
  bool dir = false;
  mode_t mode = 0;  // the 07777 bits
  ino_t ino = 0;
  nlink_t links = 0;  // 0 once no name refers to the node
  uid_t uid = 0;
  gid_t gid = 0;
  timespec atime{}, mtime{}, ctime{};
  std::string bytes;
  // A directory's names; std::less<> finds a string_view without a copy.
  std::map<std::string, std::shared_ptr<Node>, std::less<>> entries;
  // A raw pointer, because the parent already owns this node through entries and a shared_ptr back
  // would form a cycle that is never freed.
  Node* parent = nullptr;  // a directory's, for ".."; the root's is itself
};

struct Descriptor {
  std::shared_ptr<Node> node;  // null: the number is free
  int flags = 0;               // access mode and O_APPEND
  off_t offset = 0;
  short lock = F_UNLCK;
};

// Where a path leads. parent is null when the last name is "/", "." or
// "..": the path names a directory and no entry of one.
struct Where {
  Node* parent = nullptr;
  // A view into the path text given to Walk, so it must not be used after that text is gone.
  std::string_view name;
  Node* node = nullptr;   // null: no such name in parent
  bool dir_only = false;  // a "/" follows the last name
};

int Fail(int error) {
  errno = error;
  return -1;
}

timespec Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

// For changes of content: a file's bytes or a directory's set of names. Changes of mode, owner or
// times set ctime without it.
void Touch(Node& n) {
  n.mtime = n.ctime = Now();
}

// The access mode is a field, not a set of bits: O_RDONLY is 0, so it has to be masked out and
// compared.
bool Readable(const Descriptor& d) {
  return (d.flags & O_ACCMODE) != O_WRONLY;
}
bool Writable(const Descriptor& d) {
  return (d.flags & O_ACCMODE) != O_RDONLY;
}

// The next name of path from i on, skipping slashes; false at the end.
bool NextName(std::string_view path, size_t& i, std::string_view& name) {
  while (i < path.size() && path[i] == '/') ++i;
  if (i == path.size()) return false;
  // Without a further slash find gives npos, which min cuts to the path's length. In "a//b" the
  // first call gives "a" and leaves i at 1; the second skips both slashes and gives "b".
  const size_t end = std::min(path.find('/', i), path.size());
  name = path.substr(i, end - i);
  i = end;
  return true;
}

void FillStat(const Node& n, struct stat* st) {
  *st = {};
  st->st_dev = kDevice;
  st->st_ino = n.ino;
  st->st_mode = (n.dir ? S_IFDIR : S_IFREG) | n.mode;
  st->st_nlink = n.links;
  st->st_uid = n.uid;
  st->st_gid = n.gid;
  st->st_size = n.dir ? 4096 : off_t(n.bytes.size());
  st->st_blksize = 4096;
  // st_blocks counts units of 512 bytes, so each started 4096-byte block adds 8: a file of 4097
  // bytes has 2 blocks and reports 16.
  st->st_blocks = (st->st_size + 4095) / 4096 * 8;
  st->st_atim = n.atime;
  st->st_mtim = n.mtime;
  st->st_ctim = n.ctime;
}

ssize_t Get(const Node& n, void* buffer, size_t count, off_t at) {
  // At or past the end is end of file, not an error; the test also keeps the subtraction below
  // from wrapping.
  if (size_t(at) >= n.bytes.size()) return 0;
  const size_t k = std::min(count, n.bytes.size() - size_t(at));
  std::memcpy(buffer, n.bytes.data() + at, k);
  return ssize_t(k);
}

ssize_t Put(Node& n, const void* buffer, size_t count, off_t at) {
  // The first test keeps kMaxFileBytes - at from going negative, which as a size_t would be huge
  // and let any count through. With at 10 bytes below the limit, a count of 10 passes and 11
  // fails; nothing is written in part.
  if (at > kMaxFileBytes || count > size_t(kMaxFileBytes - at)) return Fail(EFBIG);
  // An empty write must neither extend the file to the offset nor change its times.
  if (count == 0) return 0;
  const size_t end = size_t(at) + count;
  if (end > n.bytes.size()) n.bytes.resize(end);  // zero-fills a gap
  std::memcpy(n.bytes.data() + at, buffer, count);
  Touch(n);
  return ssize_t(count);
}

}  // namespace

struct MemoryFiles::Tree {
  std::shared_ptr<Node> root;
  std::string cwd = "/";
  std::vector<Descriptor> fds;  // fd kFirstFd + i is fds[i]
  // The number of fds slots in use; Open and Close keep it in step, since fds.size() also counts
  // free slots.
  size_t open = 0;
  int64_t free_bytes = kDefaultFreeBytes;
  ino_t next_ino = 2;
  uid_t uid = getuid();
  gid_t gid = getgid();

  Tree() { Reset(); }

  // Also run by Clear: descriptors still open are dropped, and their numbers give EBADF until Open
  // hands them out again. free_bytes, uid and gid keep their values. next_ino has to be set before
  // Init, which gives the root number 2.
  void Reset() {
    fds.clear();
    open = 0;
    cwd = "/";
    next_ino = 2;
    root = std::make_shared<Node>();
    Init(*root, true, 0755);
    // The root is its own parent, so ".." at the top stays there.
    root->parent = root.get();
  }

  void Init(Node& n, bool dir, mode_t mode) {
    n.dir = dir;
    n.mode = mode & 07777;
    n.ino = next_ino++;
    n.links = dir ? 2 : 1;
    n.uid = uid;
    n.gid = gid;
    n.atime = n.mtime = n.ctime = Now();
  }

  // A new entry name in dir.
  Node* Link(Node& dir, std::string_view name, bool is_dir, mode_t mode) {
    // The caller must have seen that the name is absent: emplace would keep an existing entry, and
    // the returned pointer would refer to a node already destroyed. The map owns the new node.
    auto n = std::make_shared<Node>();
    Init(*n, is_dir, mode);
    if (is_dir) n->parent = &dir;
    Node* made = n.get();
    dir.entries.emplace(std::string(name), std::move(n));
    Touch(dir);
    return made;
  }

  // Follows path from the root or the current directory, name by name;
  // -1 with errno when a name on the way is missing or not a directory.
  int Walk(std::string_view path, Where& w) {
    if (path.empty()) return Fail(ENOENT);
    Node* at = root.get();
    if (path[0] != '/') {
      Where c;
      // The current directory is stored as text and walked anew each time, so it stops resolving
      // once that directory is renamed away. It starts with "/", so this call does not recurse
      // further.
      if (Walk(cwd, c) != 0 || c.node == nullptr || !c.node->dir) return Fail(ENOENT);
      at = c.node;
    }
    w = Where{nullptr, {}, at, false};
    std::string_view name;
    for (size_t i = 0; NextName(path, i, name);) {
      // A missing name is an error only when another name follows it. As the last name it ends the
      // loop with node null and parent set, which is what the creating calls need.
      if (w.node == nullptr) return Fail(ENOENT);
      if (!w.node->dir) return Fail(ENOTDIR);
      Node* dir = w.node;
      if (name == ".") {
        w = Where{nullptr, {}, dir, false};
      } else if (name == "..") {
        w = Where{nullptr, {}, dir->parent, false};
      } else {
        auto it = dir->entries.find(name);
        w = Where{dir, name, it == dir->entries.end() ? nullptr : it->second.get(), false};
      }
      // NextName stops at a slash or at the end, so this is true when a slash follows the name.
      // Each round overwrites it and the last one counts: "/a/" leaves it true, "/a" false.
      w.dir_only = i < path.size();
    }
    // A trailing slash on a file is refused here; on a missing name it is left to the caller, so
    // MakeDirectory takes "new/" while Open refuses it.
    if (w.dir_only && w.node != nullptr && !w.node->dir) return Fail(ENOTDIR);
    return 0;
  }

  // The node an existing path names, or null with errno.
  Node* Find(std::string_view path) {
    Where w;
    if (Walk(path, w) != 0) return nullptr;
    if (w.node == nullptr) Fail(ENOENT);
    return w.node;
  }

  // The absolute path of a name Walk found, without "//", "." or "..".
  std::string Normal(std::string_view path) const {
    // Starting from an empty string for the root avoids a double slash. With cwd "/a/b",
    // "../c/./d" goes from "/a/b" to "/a", "/a/c" and "/a/c/d".
    std::string out = path[0] == '/' || cwd == "/" ? "" : cwd;
    std::string_view name;
    for (size_t i = 0; NextName(path, i, name);) {
      if (name == "..") {
        // Cuts the last name with its slash; above the root there is nothing to cut and the string
        // stays empty.
        out.resize(out.empty() ? 0 : out.rfind('/'));
      } else if (name != ".") {
        out += '/';
        out += name;
      }
    }
    return out.empty() ? "/" : out;
  }

  // The pointer leads into the fds vector, so it must not be kept across an Open, which may make
  // the vector grow and move.
  Descriptor* Fd(int fd) {
    const size_t k = size_t(fd) - kFirstFd;
    if (fd < kFirstFd || k >= fds.size() || fds[k].node == nullptr) {
      Fail(EBADF);
      return nullptr;
    }
    return &fds[k];
  }

  // The strongest lock another descriptor holds on d's node that type
  // conflicts with, or F_UNLCK.
  short Conflict(const Descriptor& d, short type) const {
    // The first conflicting lock found is also the strongest: Lock grants a write lock only when
    // no other descriptor holds one on the node, so read and write locks of different descriptors
    // never coexist.
    for (const Descriptor& o : fds) {
      if (&o != &d && o.node == d.node && o.lock != F_UNLCK &&
          (type == F_WRLCK || o.lock == F_WRLCK))
        return o.lock;
    }
    return F_UNLCK;
  }

  // Whether dir is node or lies below it.
  bool Inside(const Node* dir, const Node* node) const {
    for (const Node* p = dir; p != nullptr; p = p->parent) {
      if (p == node) return true;
      // The root is its own parent, so without this stop the climb would never end. A replaced
      // directory has a null parent, which ends the loop instead.
      if (p == root.get()) return false;
    }
    return false;
  }
};

MemoryFiles::MemoryFiles() : tree_(std::make_unique<Tree>()) {}
MemoryFiles::~MemoryFiles() = default;

bool MemoryFiles::MakeDirectories(std::string_view path) {
  if (path.empty()) return false;
  // Tries each prefix that ends before a slash or at the end: "/a/b" gives "/a", then "/a/b".
  // Starting at 1 skips the empty prefix before a leading slash, which Walk would reject.
  // Directories made before a failure remain.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    Where w;
    if (tree_->Walk(path.substr(0, i), w) != 0) return false;
    if (w.node == nullptr)
      tree_->Link(*w.parent, w.name, true, 0755);
    else if (!w.node->dir)
      return false;
  }
  return true;
}

// Creates missing parent directories first. The mode applies only to a new file; an existing one
// keeps its mode and has its bytes replaced.
bool MemoryFiles::PutFile(std::string_view path, std::string_view bytes, mode_t mode) {
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && slash > 0 && !MakeDirectories(path.substr(0, slash)))
    return false;
  Where w;
  if (tree_->Walk(path, w) != 0) return false;
  Node* n = w.node;
  if (n == nullptr) {
    if (w.dir_only) return false;
    n = tree_->Link(*w.parent, w.name, false, mode);
  }
  if (n->dir) return false;
  n->bytes.assign(bytes);
  Touch(*n);
  return true;
}

bool MemoryFiles::PutFile(std::string_view path, std::span<const uint8_t> bytes, mode_t mode) {
  return PutFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 mode);
}

bool MemoryFiles::GetFile(std::string_view path, std::string& bytes) {
  const Node* n = tree_->Find(path);
  if (n == nullptr || n->dir) return false;
  bytes = n->bytes;
  return true;
}

int MemoryFiles::SetCurrentDirectory(std::string_view path) {
  const Node* n = tree_->Find(path);
  if (n == nullptr) return -1;
  if (!n->dir) return Fail(ENOTDIR);
  // Stored in normal form, so it is absolute and free of ".." whatever path was given.
  tree_->cwd = tree_->Normal(path);
  return 0;
}

size_t MemoryFiles::OpenDescriptors() const {
  return tree_->open;
}

void MemoryFiles::SetFreeBytes(int64_t bytes) {
  tree_->free_bytes = bytes;
}

void MemoryFiles::Clear() {
  tree_->Reset();
}

int MemoryFiles::Open(const char* path, int flags, mode_t mode) {
  Tree& t = *tree_;
  Where w;
  if (t.Walk(path, w) != 0) return -1;
  const int access = flags & O_ACCMODE;
  if (access == O_ACCMODE) return Fail(EINVAL);
  Node* n = w.node;
  if (n == nullptr) {
    if (!(flags & O_CREAT)) return Fail(ENOENT);
    if (flags & O_DIRECTORY) return Fail(EINVAL);
    if (w.dir_only) return Fail(EISDIR);
    // parent is set here: Walk leaves node null only for a name looked up in a directory.
    if (!(w.parent->mode & 0200)) return Fail(EACCES);
    // The creating open may write whatever mode it gives the file.
    n = t.Link(*w.parent, w.name, false, mode);
  } else {
    if ((flags & O_CREAT) && (flags & O_EXCL)) return Fail(EEXIST);
    if (n->dir && (access != O_RDONLY || (flags & (O_CREAT | O_TRUNC)))) return Fail(EISDIR);
    if (!n->dir && (flags & O_DIRECTORY)) return Fail(ENOTDIR);
    const bool reads = access != O_WRONLY;
    // O_TRUNC changes the file even when it is opened for reading only, so it needs the write
    // permission too.
    const bool writes = access != O_RDONLY || (flags & O_TRUNC);
    if ((reads && !(n->mode & 0400)) || (writes && !(n->mode & 0200))) return Fail(EACCES);
    if (flags & O_TRUNC) {
      n->bytes.clear();
      Touch(*n);
    }
  }
  // Takes the lowest free number, as POSIX open does; the table grows only when no slot is free.
  size_t k = 0;
  while (k < t.fds.size() && t.fds[k].node != nullptr) ++k;
  if (k == t.fds.size()) t.fds.emplace_back();
  // Permissions were settled above; from here on only these stored flags are consulted, so a later
  // Fchmod does not affect an open descriptor.
  t.fds[k] = Descriptor{n->shared_from_this(), flags & (O_ACCMODE | O_APPEND), 0, F_UNLCK};
  ++t.open;
  return kFirstFd + int(k);
}

int MemoryFiles::Close(int fd) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  *d = Descriptor{};  // its lock goes with it
  --tree_->open;
  return 0;
}

ssize_t MemoryFiles::Read(int fd, void* buffer, size_t n) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  if (!Readable(*d)) return Fail(EBADF);
  if (d->node->dir) return Fail(EISDIR);
  const ssize_t k = Get(*d->node, buffer, n, d->offset);
  d->offset += k;
  return k;
}

ssize_t MemoryFiles::Write(int fd, const void* buffer, size_t n) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  if (!Writable(*d)) return Fail(EBADF);
  // The end is looked up at each write, so data another descriptor added in between is not
  // overwritten.
  if (d->flags & O_APPEND) d->offset = off_t(d->node->bytes.size());
  const ssize_t k = Put(*d->node, buffer, n, d->offset);
  // Put gives -1 on failure, which must not move the offset back.
  if (k > 0) d->offset += k;
  return k;
}

ssize_t MemoryFiles::ReadAt(int fd, void* buffer, size_t n, off_t position) {
  if (position < 0) return Fail(EINVAL);  // before the descriptor, as pread
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  if (!Readable(*d)) return Fail(EBADF);
  if (d->node->dir) return Fail(EISDIR);
  return Get(*d->node, buffer, n, position);
}

ssize_t MemoryFiles::WriteAt(int fd, const void* buffer, size_t n, off_t position) {
  if (position < 0) return Fail(EINVAL);
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  if (!Writable(*d)) return Fail(EBADF);
  // Linux's pwrite on an O_APPEND descriptor writes at the end.
  if (d->flags & O_APPEND) position = off_t(d->node->bytes.size());
  return Put(*d->node, buffer, n, position);
}

off_t MemoryFiles::Seek(int fd, off_t offset, int whence) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  off_t base = 0;
  if (whence == SEEK_CUR)
    base = d->offset;
  else if (whence == SEEK_END)
    base = d->node->dir ? 0 : off_t(d->node->bytes.size());
  else if (whence != SEEK_SET)
    return Fail(EINVAL);
  off_t to = 0;
  // A position past the end is allowed: Read then gives 0 and Write fills the gap with zeros.
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return Fail(EINVAL);
  d->offset = to;
  return to;
}

int MemoryFiles::Truncate(int fd, off_t size) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  // ftruncate reports a descriptor not open for writing as EINVAL, unlike write's EBADF. This also
  // keeps directories out, as Open gives them only read access.
  if (size < 0 || !Writable(*d)) return Fail(EINVAL);
  if (size > kMaxFileBytes) return Fail(EFBIG);
  d->node->bytes.resize(size_t(size));
  Touch(*d->node);
  return 0;
}

int MemoryFiles::Fsync(int fd) {
  return tree_->Fd(fd) == nullptr ? -1 : 0;
}

void MemoryFiles::StartWriteBack(int, off_t, off_t) {}

int MemoryFiles::Fstat(int fd, struct stat* st) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  FillStat(*d->node, st);
  return 0;
}

int MemoryFiles::StatusFlags(int fd) {
  Descriptor* d = tree_->Fd(fd);
  return d == nullptr ? -1 : d->flags;
}

int MemoryFiles::SetStatusFlags(int fd, int flags) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  // Of the flags the host lets a descriptor change, only O_APPEND means
  // anything here.
  d->flags = (d->flags & O_ACCMODE) | (flags & O_APPEND);
  return 0;
}

// A lock covers the whole file, whatever range is asked for, and belongs to the descriptor for the
// classic commands as well as the OFD ones. Two descriptors of one process can therefore conflict.
int MemoryFiles::Lock(int fd, int command, struct flock* lock) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  const bool get = command == F_GETLK || command == F_OFD_GETLK;
  const bool wait = command == F_SETLKW || command == F_OFD_SETLKW;
  const bool ofd = command == F_OFD_GETLK || command == F_OFD_SETLK || command == F_OFD_SETLKW;
  if (!get && !wait && command != F_SETLK && command != F_OFD_SETLK) return Fail(EINVAL);
  const short type = lock->l_type;
  if (type != F_RDLCK && type != F_WRLCK && type != F_UNLCK) return Fail(EINVAL);
  if (ofd && lock->l_pid != 0) return Fail(EINVAL);
  if (get) {
    // Linux's F_OFD_GETLK of F_UNLCK reports the descriptor's own lock.
    if (type == F_UNLCK && !ofd) return Fail(EINVAL);
    lock->l_type = type == F_UNLCK ? d->lock : tree_->Conflict(*d, type);
    if (lock->l_type != F_UNLCK) {
      lock->l_whence = SEEK_SET;
      lock->l_start = lock->l_len = 0;
      // The pid Linux reports for a lock owned by an open file description, not a process.
      lock->l_pid = -1;
    }
    return 0;
  }
  if ((type == F_RDLCK && !Readable(*d)) || (type == F_WRLCK && !Writable(*d))) return Fail(EBADF);
  // Nothing here blocks: a waiting command that meets a conflict fails at once with EDEADLK. On
  // failure the descriptor keeps the lock it had.
  if (type != F_UNLCK && tree_->Conflict(*d, type) != F_UNLCK) return Fail(wait ? EDEADLK : EAGAIN);
  d->lock = type;
  return 0;
}

int MemoryFiles::Fchmod(int fd, mode_t mode) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  d->node->mode = mode & 07777;
  d->node->ctime = Now();
  return 0;
}

int MemoryFiles::Fchown(int fd, uid_t owner, gid_t group) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  if (owner != uid_t(-1)) d->node->uid = owner;
  if (group != gid_t(-1)) d->node->gid = group;
  d->node->ctime = Now();
  return 0;
}

int MemoryFiles::SetTimes(int fd, const struct timespec times[2]) {
  Descriptor* d = tree_->Fd(fd);
  if (d == nullptr) return -1;
  const timespec now = Now();
  const timespec both_now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  if (times == nullptr) times = both_now;
  // Both times are checked before either is stored, so a bad second one leaves the node unchanged.
  // UTIME_NOW and UTIME_OMIT lie outside the nanosecond range and are let through first.
  for (int i = 0; i < 2; ++i) {
    const long ns = times[i].tv_nsec;
    if (ns != UTIME_NOW && ns != UTIME_OMIT && (ns < 0 || ns >= 1000000000)) return Fail(EINVAL);
  }
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) return 0;
  timespec* set[2] = {&d->node->atime, &d->node->mtime};
  for (int i = 0; i < 2; ++i) {
    if (times[i].tv_nsec != UTIME_OMIT) *set[i] = times[i].tv_nsec == UTIME_NOW ? now : times[i];
  }
  d->node->ctime = now;
  return 0;
}

int MemoryFiles::Stat(const char* path, struct stat* st) {
  const Node* n = tree_->Find(path);
  if (n == nullptr) return -1;
  FillStat(*n, st);
  return 0;
}

int MemoryFiles::Lstat(const char* path, struct stat* st) {
  return Stat(path, st);  // there are no symbolic links
}

int MemoryFiles::Access(const char* path, int mode) {
  if (mode & ~(R_OK | W_OK | X_OK)) return Fail(EINVAL);
  const Node* n = tree_->Find(path);
  if (n == nullptr) return -1;
  // Only the owner's bits count, whoever the owner is. F_OK is 0, so it tests existence alone.
  if (((mode & R_OK) && !(n->mode & 0400)) || ((mode & W_OK) && !(n->mode & 0200)) ||
      ((mode & X_OK) && !(n->mode & 0100)))
    return Fail(EACCES);
  return 0;
}

int MemoryFiles::RenameNoReplace(const char* from, const char* to) {
  struct stat st;
  // Any failure of Lstat goes on to Rename, which walks the same path again and reports errors
  // such as a missing parent itself.
  if (Lstat(to, &st) == 0) return Fail(EEXIST);
  return Rename(from, to);
}

int MemoryFiles::Rename(const char* from, const char* to) {
  Tree& t = *tree_;
  Where a, b;
  if (t.Walk(from, a) != 0 || t.Walk(to, b) != 0) return -1;
  if (a.node == nullptr) return Fail(ENOENT);
  if (a.parent == nullptr || b.parent == nullptr) return Fail(EBUSY);
  if (!a.node->dir && b.dir_only) return Fail(ENOTDIR);
  // Moving "/a" to "/a/b/c" would hang the directory below itself and cut both off from the root.
  if (a.node->dir && t.Inside(b.parent, a.node)) return Fail(EINVAL);
  // The reverse case: with "/a/b" moved onto "/a", the target holds the source and so cannot be
  // empty.
  if (b.node != nullptr && b.node->dir && t.Inside(a.parent, b.node)) return Fail(ENOTEMPTY);
  if (a.node == b.node) return 0;
  if (!(a.parent->mode & 0200) || !(b.parent->mode & 0200)) return Fail(EACCES);
  if (b.node != nullptr) {
    if (a.node->dir && !b.node->dir) return Fail(ENOTDIR);
    if (!a.node->dir && b.node->dir) return Fail(EISDIR);
    // A file's entries are always empty, so this stops only a directory that still has names.
    if (!b.node->entries.empty()) return Fail(ENOTEMPTY);
  }
  auto source = a.parent->entries.find(a.name);
  // Taking the pointer out before the erase keeps the node alive while no name refers to it.
  std::shared_ptr<Node> moving = std::move(source->second);
  a.parent->entries.erase(source);
  // ".." and Inside follow this pointer, so it has to move with the directory.
  if (moving->dir) moving->parent = b.parent;
  moving->ctime = Now();
  auto target = b.parent->entries.find(b.name);
  if (target == b.parent->entries.end()) {
    b.parent->entries.emplace(std::string(b.name), std::move(moving));
  } else {
    // The replaced node lives on while descriptors hold it.
    target->second->links = 0;
    target->second->parent = nullptr;
    target->second = std::move(moving);
  }
  Touch(*a.parent);
  Touch(*b.parent);
  return 0;
}

int MemoryFiles::Unlink(const char* path) {
  Where w;
  if (tree_->Walk(path, w) != 0) return -1;
  if (w.node == nullptr) return Fail(ENOENT);
  if (w.parent == nullptr) return Fail(EISDIR);
  if (!(w.parent->mode & 0200)) return Fail(EACCES);
  if (w.node->dir) return Fail(EISDIR);
  // Set before the erase, which may destroy the node; if a descriptor still holds it, Fstat then
  // reports 0 links.
  w.node->links = 0;
  w.parent->entries.erase(w.parent->entries.find(w.name));
  Touch(*w.parent);
  return 0;
}

int MemoryFiles::Link(const char* existing, const char* name) {
  Where a, b;
  if (tree_->Walk(existing, a) != 0 || tree_->Walk(name, b) != 0) return -1;
  if (a.node == nullptr) return Fail(ENOENT);
  if (b.node != nullptr) return Fail(EEXIST);
  // Hard links are not supported, so even a valid request ends in EPERM, the error link gives on
  // such file systems.
  return Fail(EPERM);
}

int MemoryFiles::MakeDirectory(const char* path, mode_t mode) {
  Where w;
  if (tree_->Walk(path, w) != 0) return -1;
  if (w.node != nullptr) return Fail(EEXIST);
  if (!(w.parent->mode & 0200)) return Fail(EACCES);
  tree_->Link(*w.parent, w.name, true, mode);
  return 0;
}

int MemoryFiles::ListDirectory(const char* dir, std::vector<std::string>& names) {
  names.clear();
  const Node* n = tree_->Find(dir);
  if (n == nullptr) return -1;
  if (!n->dir) return Fail(ENOTDIR);
  if (!(n->mode & 0400)) return Fail(EACCES);
  // The map yields the names in byte order, without "." and "..".
  for (const auto& [name, node] : n->entries) names.push_back(name);
  return 0;
}

bool MemoryFiles::RealPath(const char* path, std::string& canonical) {
  // The walk has to succeed first: Normal cancels ".." as text and would turn "missing/../b" into
  // a valid path.
  if (tree_->Find(path) == nullptr) return false;
  // Without symbolic links, the path Walk followed is the canonical one.
  canonical = tree_->Normal(path);
  return true;
}

std::string MemoryFiles::CurrentDirectory() {
  return tree_->cwd;
}

int MemoryFiles::FreeBytes(const char* path, int64_t& bytes) {
  if (tree_->Find(path) == nullptr) return -1;
  // The figure given to SetFreeBytes, or the default; writing files does not lower it.
  bytes = tree_->free_bytes;
  return 0;
}

}  // namespace kv::platform
