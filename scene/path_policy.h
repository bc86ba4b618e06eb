// Where a scene may read and write: the names of its includes, meshes and image must stay
// inside the directories the user chose to trust, so that a scene from someone else can
// neither overwrite the user's files nor read them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace veltra {

struct PathPolicy {
  // The trusted directories, resolved (absolute, symbolic links followed): the working
  // directory, the scene file's, and any the user added (-I, --allow-path).
  std::vector<std::filesystem::path> roots;
  // The image was named on the command line: the user's own choice, always allowed.
  bool output_named_by_user = false;
};

// The policy of a run: the working directory, the directory of scene_path and extra_roots
// (relative ones taken from the working directory; those that do not exist are left out).
PathPolicy MakePathPolicy(const std::string& scene_path,
                          const std::vector<std::string>& extra_roots,
                          bool output_named_by_user = false);

// Whether a file name (with "/" separators, relative to the working directory or absolute)
// lies inside one of the roots once its ".." steps and symbolic links are resolved as far as
// the file system holds them.
bool IsInsideRoots(const PathPolicy& policy, const std::string& path);

// The check for an include or mesh name: allowed when no policy is given.
inline bool MayRead(const PathPolicy* policy, const std::string& path) {
  return policy == nullptr || IsInsideRoots(*policy, path);
}

// The check for the image's name: allowed when no policy is given or the user named it.
inline bool MayWriteImage(const PathPolicy* policy, const std::string& path) {
  return policy == nullptr || policy->output_named_by_user || IsInsideRoots(*policy, path);
}

}  // namespace veltra
