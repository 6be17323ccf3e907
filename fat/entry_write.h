// Writing entry sets (long-name slots plus a numbered 8.3 alias) into folders, and deleting them.
// Changes stay in the cache; the calling operation commits them.
#pragma once
#include <cstdint>

#include "fat/dir_entry.h"

// Writes the entry set for entry->name into the folder (0 = root). The caller fills raw bytes
// 11..31; the name is trimmed of outer spaces in place, raw bytes 0..10 and byte 12, setStart and
// shortPos are filled. false: name invalid or present, no alias left, no room, or a write failed.
bool AddEntry(FatPartition* partition, FatDirEntry* entry, uint32_t folderCluster);
// Marks every slot from setStart to shortPos deleted. false: the folder ended first or a slot
// could not be read or written.
bool RemoveEntry(FatPartition* partition, const FatDirEntry* entry);
// The 11 bytes of an alias BASE~NN.EXT (NN = 01..99) not yet used in the folder. false when all
// 99 are taken.
bool MakeShortAlias(FatPartition* partition, const char* name, uint32_t folderCluster,
                    uint8_t alias[11]);
