// Names of the engine's files: the identity of a table, memo or index file, and the file on
// disk that a name stands for.
//
// Identity: the name composed with its default extension and upper-cased (AddDefaultExtension);
// two names with the same identity are the same table, whatever their letter case.
//
// Files on a file system that tells letter cases apart:
//   - folders in a path are used exactly as given;
//   - an existing file is the exact composed name when that exists, else the upper-cased file
//     name, else the single file of the folder whose name matches ignoring ASCII case (several
//     such files and none of the first two: the name is left as given, and opening it fails);
//   - a file to be created is the existing file found that way (so it is replaced, or refused
//     when replacing is not allowed, rather than joined by a second file whose name differs
//     only in case); when there is none, the file name (the last path component) upper-cased
//     in ASCII: `people` becomes PEOPLE.DBF in the given folder.
// The default extension is added when the name has none: a name whose last "." begins the
// extension in any letter case (people.dbf, people.DbF) keeps its own.
#pragma once

#include <cstdint>

namespace tarnwick {

// The default extensions of the engine's three kinds of file.
inline constexpr const char kTableExtension[] = ".DBF";
inline constexpr const char kMemoExtension[] = ".DBT";
inline constexpr const char kIndexExtension[] = ".NDX";

enum class FileNameUse : uint8_t { kOpen, kCreate };

// The path of the file on disk for `name` with the default `extension` (such as ".DBF") into
// `destination` (256 bytes). False when the path would be longer than 255 characters.
bool DiskFilePath(const char* name, const char* extension, FileNameUse use,
                  char* destination) noexcept;

// The file beside `path` (a path found by DiskFilePath) with another extension: the path cut at
// its last "." and composed with `extension` by the same rule (a table's memo file).
bool SiblingFilePath(const char* path, const char* extension, FileNameUse use,
                     char* destination) noexcept;

}  // namespace tarnwick
