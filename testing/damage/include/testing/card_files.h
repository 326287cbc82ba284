// A card's files as the card-data rule sees them: every file with its contents, the files the
// entries of its directories name, and what a write did to the named ones.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "simcard/card_model.h"

namespace vxtest {

// Every file by path ("3F00/5015/5101"): its type and contents (a key file's reference, usage,
// PIN and key; a DF's name and PIN objects with their counters). Equal maps: the same card.
std::map<std::string, std::string> cardFiles(const simcard::CardModel& card);
// The paths whose entries differ between two such maps.
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after);

// A file some entry names: a directory file the ODF names, or an object's file a PrKDF,
// PuKDF, CDF or DODF entry names (relative paths taken from 3F00/5015). Entries are read one
// by one until the first that does not decode, so a damaged directory still names what it can.
struct NamedFile {
    simcard::FilePath path;
    std::string by;          // "CDF entry \"Encryption key\" (46)"
    simcard::Bytes id;       // the entry's iD (empty for the ODF's entries)
    bool directory = false;  // named by the ODF
    bool authority = false;  // a CA certificate's entry
};
std::vector<NamedFile> namedFiles(const simcard::CardModel& card);

// Rule 3 after a write: every named file still there with the same contents (a directory file:
// still there), every named missing file still missing, except the paths in mayGo. One line
// per violation.
std::vector<std::string> namedFileViolations(const simcard::CardModel& before,
                                             const simcard::CardModel& after,
                                             const std::set<simcard::FilePath>& mayGo);

// The rest of rule 3 after a write: a file of 3F00/5015 that no entry named and that the write
// deleted was a key file only when keysMayGo, and its class's directory (5101... keys: PrKDF,
// 5201...: PuKDF, 5501...: CDF) could be read and listed something. One line per violation.
std::vector<std::string> unusedFileViolations(const simcard::CardModel& before,
                                              const simcard::CardModel& after, bool keysMayGo);

std::string pathText(const simcard::FilePath& path);  // "3F00/5015/5101"

}  // namespace vxtest
