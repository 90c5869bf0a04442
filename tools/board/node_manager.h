// The board's nodes: each call takes a free node number and its own folder
// for the drop file. A node is held by a lock on a file in the nodes' folder,
// so separate board processes (one per call under inetd) never share a node,
// and a node comes free by itself when the process holding it ends.
#pragma once

#include <optional>
#include <string>

namespace board {

class NodeClaim {
 public:
  NodeClaim(int node, int lock_fd, std::string folder);
  ~NodeClaim();
  NodeClaim(NodeClaim&& other) noexcept;
  NodeClaim& operator=(NodeClaim&&) = delete;
  NodeClaim(const NodeClaim&) = delete;
  NodeClaim& operator=(const NodeClaim&) = delete;

  int node() const { return node_; }
  // The node's own folder, "<nodes>/nodeN".
  const std::string& folder() const { return folder_; }

 private:
  int node_;
  int lock_fd_;
  std::string folder_;
};

// Creates a folder and its parents (as mkdir -p, private to the user for the
// ones it makes). False with `error` set when that fails.
bool make_folders(const std::string& path, std::string* error);

// Takes the lowest free node from 1 to `nodes` in `nodes_dir`, making its
// folder. nullopt when every node is busy; `error` is set when the folder
// cannot be used at all.
std::optional<NodeClaim> claim_node(const std::string& nodes_dir, int nodes, std::string* error);

// Whether some node from 1 to `nodes` is free just now; none is taken.
// False with `error` set when the folder cannot be used at all.
bool node_free(const std::string& nodes_dir, int nodes, std::string* error);

}  // namespace board
