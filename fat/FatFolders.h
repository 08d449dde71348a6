// The live folders of a FAT drive as the windows and the command-line tool look them up: one
// folder's subfolders, and a folder path checked for its drive part before it is looked for.
#pragma once

#include <string>
#include <vector>

// How a folder path was resolved.
enum class FolderLookup {
    Found,
    NoDrivePart,    // no "X:" in front: nothing is looked up, nothing is said
    FolderNotFound, // "Folder not found !"
};

// What a path holds before it is looked for: NoDrivePart when it lacks "X:", else Found.
FolderLookup CheckDrivePart(const std::string& path);

struct SubfolderList {
    FolderLookup status = FolderLookup::FolderNotFound;
    std::vector<std::string> names; // in the order the system lists them (letter case aside)
};

// The live subfolders of the folder `path` ("C:\", "C:\docs") of the current drive, read from
// the volume.
SubfolderList ListSubfolders(const std::string& path);
