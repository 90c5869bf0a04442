/*
 * Hands out numbered nodes by trying a non-blocking exclusive lock on one file per number, lowest
 * first. The open descriptor is the claim: it moves with the NodeClaim, and closing it in the
 * destructor gives the node back. The lock files stay on disk, so a file's existence says nothing
 * about whether its node is taken.
 */
#include "board/node_manager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace board {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kLockMode = 0600;

std::string lock_path(const std::string& nodes_dir, int node) {
  return nodes_dir + "/node" + std::to_string(node) + ".lock";
}

}  // namespace

NodeClaim::NodeClaim(int node, int lock_fd, std::string folder)
    : node_(node), lock_fd_(lock_fd), folder_(std::move(folder)) {}

NodeClaim::~NodeClaim() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

NodeClaim::NodeClaim(NodeClaim&& other) noexcept
    : node_(other.node_), lock_fd_(other.lock_fd_), folder_(std::move(other.folder_)) {
  // Without this the moved-from claim would close the same descriptor and give up the node while
  // the new claim still counts on it.
  other.lock_fd_ = -1;
}

bool make_folders(const std::string& path, std::string* error) {
  // Each prefix ending before a slash or at the end is made in turn: "/a/b" gives "/a", then
  // "/a/b". Starting at 1 keeps a leading slash from yielding an empty part.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      *error = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  // EEXIST was accepted above even for a plain file, so the final path is checked here.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = path + " is not a folder";
    return false;
  }
  return true;
}

std::optional<NodeClaim> claim_node(const std::string& nodes_dir, int nodes, std::string* error) {
  // Lets the caller tell the two nullopt results apart: an empty error means all nodes are busy.
  error->clear();
  if (!make_folders(nodes_dir, error)) return std::nullopt;
  for (int node = 1; node <= nodes; ++node) {
    const std::string lock = lock_path(nodes_dir, node);
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockMode);
    if (fd < 0) {
      *error = "cannot open " + lock + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    // Built before the folder is made, so that a failure there releases the lock through the
    // destructor.
    NodeClaim claim(node, fd, nodes_dir + "/node" + std::to_string(node));
    if (!make_folders(claim.folder(), error)) return std::nullopt;
    return claim;
  }
  return std::nullopt;
}

// A claim taken and at once given back: its lock goes with it.
bool node_free(const std::string& nodes_dir, int nodes, std::string* error) {
  return claim_node(nodes_dir, nodes, error).has_value();
}

}  // namespace board
