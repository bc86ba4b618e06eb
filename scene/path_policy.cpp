#include "scene/path_policy.h"

#include <algorithm>
#include <system_error>

namespace veltra {
namespace {

namespace fs = std::filesystem;

// The path made absolute, with the symbolic links and ".." steps of its existing part resolved
// and the rest normalised; empty when even that fails.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return {};
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) return absolute.lexically_normal();
  return resolved;
}

bool Within(const fs::path& path, const fs::path& root) {
  auto root_part = root.begin();
  auto path_part = path.begin();
  for (; root_part != root.end(); ++root_part, ++path_part) {
    // A trailing separator gives an empty last part, which every path below matches.
    if (root_part->empty()) continue;
    if (path_part == path.end() || *root_part != *path_part) return false;
  }
  return true;
}

void AddRoot(PathPolicy& policy, const fs::path& directory) {
  std::error_code error;
  const fs::path root = fs::canonical(directory, error);
  if (error || !fs::is_directory(root, error)) return;
  if (std::find(policy.roots.begin(), policy.roots.end(), root) == policy.roots.end()) {
    policy.roots.push_back(root);
  }
}

}  // namespace

PathPolicy MakePathPolicy(const std::string& scene_path,
                          const std::vector<std::string>& extra_roots, bool output_named_by_user) {
  PathPolicy policy;
  policy.output_named_by_user = output_named_by_user;
  AddRoot(policy, ".");
  const fs::path scene = Resolved(scene_path);
  if (!scene.empty()) AddRoot(policy, scene.parent_path());
  for (const std::string& root : extra_roots) AddRoot(policy, root);
  return policy;
}

bool IsInsideRoots(const PathPolicy& policy, const std::string& path) {
  const fs::path resolved = Resolved(path.empty() ? "." : path);
  if (resolved.empty()) return false;
  return std::any_of(policy.roots.begin(), policy.roots.end(),
                     [&](const fs::path& root) { return Within(resolved, root); });
}

}  // namespace veltra
