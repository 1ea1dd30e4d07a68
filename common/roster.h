// The roster of learners ("ruzozu.mib"): one learner a line, written as
// "ID","name","scrambled password" with CR LF.  Nothing is escaped.
#pragma once

#include "input_limits.h"

#include <functional>
#include <string>
#include <vector>

struct RosterEntry {
    std::string id;
    std::string name;
    std::string password;  // plain text in memory
};

constexpr size_t kMaxRosterLearners = input_limits::kMaxRosterLearners;

// What a writer tells when learners more than the readers accept would be
// stored: "名簿の人数が多すぎます（count 人）。" and the cap, lines
// separated by CR.
std::string TooManyLearnersToStore(size_t count);

// Parses the roster's bytes.  Lines end at CR LF, CR or a lone LF (a
// roster made with a text editor or a script), and byte 0x1A ends the
// file.  Every line that holds a field gives exactly one learner: fields
// after the third are dropped and missing ones are empty, so a damaged
// line never shifts the learners after it.  Lines without any field are
// no learners and are left out, so a file of empty lines costs nothing.
//
// The bytes may be Shift-JIS (as this system writes them) or UTF-8 (as
// many editors save; with or without a byte-order mark).  Without the
// mark, UTF-8 is taken only when the IDs and names are well-formed UTF-8
// beyond ASCII and cannot be Shift-JIS, so that a roster this system wrote
// always reads back as written; the IDs and names are then converted to
// Shift-JIS.  The password field is scrambled bytes and never converted.
// Refused, with message (lines separated by CR)
// naming the file as `file` and the reason: UTF-16, a character without a
// Shift-JIS form (the line is named), more than kMaxRosterLearners
// learners.  entries are empty then.
bool ParseRoster(std::string bytes, std::vector<RosterEntry>& entries, std::string& message,
                 const std::string& file = std::string());
// The same without the message; a refused roster gives no learners.
std::vector<RosterEntry> ParseRoster(const std::string& bytes);

// Reads the roster file whole, never a file half rewritten by another
// writer.  A file replaced whole is read whole by one read.  Every roster
// the programs write ends with a seal (RosterSealOf).  A rewrite in place (a
// folder that lets nobody replace the file) is recorded as in progress in
// the lock file, with the whole new roster, before its first byte changes,
// and the record is cleared once the file is whole: a read that finds the
// record waits for the writer while it is at work (up to three seconds)
// and then refuses the roster; one whose writer is gone finishes the
// rewrite from the record.  No record: the file is read as it is (a hand
// edit after a save stands), except where the lock file could keep no
// record: a rewrite there writes its seal first, so a roster whose seal
// does not match is one left unfinished and is refused with a message.
// An unsealed file read while a rewrite in place is under way
// (textfile::IsBeingRewritten) is waited for the same way.  No honest
// writer, however many and however fast, can keep a read from settling.
// False when the file cannot be read or is refused (entries are then
// empty); message then holds the refusal's reason, or why a file that is
// there could not be read (no permission, a folder or FIFO by that name,
// a read that failed, a rewrite unfinished); it is empty only for a
// missing file.
bool ReadRoster(const std::string& path, std::vector<RosterEntry>& entries, std::string* message = nullptr);

// Why entries cannot be stored so that the readers take them back, or
// empty when they can: more than kMaxRosterLearners learners
// (TooManyLearnersToStore), or a file of more bytes than a reader reads
// (textfile::kMaxReadBytes), the message naming the limit.  Lines
// separated by CR.
std::string RosterStoreProblem(const std::vector<RosterEntry>& entries);

// One roster line without its line end.
std::string FormatRosterLine(const RosterEntry& entry);

// The whole file's bytes, each line ended by CR LF.
std::string FormatRoster(const std::vector<RosterEntry>& entries);

// A roster at a symbolic link is read, locked and written where the link
// leads (textfile::FollowLinks): the link stays, and writers that reach the
// file through other links share its lock file.
//
// Changes the roster file at path safely while other computers and
// accounts may change it too.  An advisory lock on a lock file beside it
// (writable for every account) keeps the saves that have it in turn; it is
// waited for RosterLockWaitMs at most in all, and a save that cannot have
// it (held by whatever process of whatever account, or no lock file to be
// had) goes on without it: no one can stop the saves.  Nor can anyone make
// a save lose another's change: the file is read, `change` edits the
// entries, and the file is replaced (or rewritten in place) only while it
// still holds what was read, looked at right before; a moment after the
// write the file is read again and the change looked for: an ID that the
// change added, changed or removed and that stands again as before it is a
// change lost to a save that replaced the file meanwhile, and `change` is
// applied anew to what the file holds now.  `change` may thus run several
// times, each time on the file's learners as they are then, and may meet
// its own effect there (a save that this one displaced puts back what it
// found): it must change nothing where its effect is already there, as a
// change made by ID does (the login's and the editor's).  A file that
// holds the changed learners already, byte for byte, is not written.  Up
// to `attempts` failed writes are made, with random pauses of 0 to 99 ms
// between them, and RosterSaveBoundMs is spent at most.  A missing file reads as no
// learners.  Returns whether the change is in the file; false, with why
// (when given) saying so, where it is not: a roster the file holds but
// this system refuses (see ParseRoster), one that cannot be read or was
// left unfinished, a roster that no reader would take (see
// RosterStoreProblem), a file or folder this account may not write (the
// path and the permission that is missing), or a change that did not land
// within the bound.
bool UpdateRosterFile(const std::string& path,
                      const std::function<void(std::vector<RosterEntry>&)>& change,
                      int attempts = 10, std::string* why = nullptr);

// Why this account cannot write the roster at path (the file, or the
// folder for a file still to be made): a message naming the path and the
// missing permission, or telling of a link that a write does not follow
// (textfile::IsUnfollowedLink), lines separated by CR.  Empty when nothing in the
// modes stops the write.
std::string RosterPermissionProblem(const std::string& path);

// The first field of a record that the roster's format cannot carry, or
// -1 when it may be stored: IDs and passwords hold only ASCII digits and
// letters (the login's rule; their scrambled bytes then never become a
// line end or an end of file), and a name holds no double quote and no
// control byte (TAB, CR, LF, 0x1A, ...).
int RosterFieldFault(const RosterEntry& entry);


constexpr int RosterLockWaitMs = 1500;
// The most an update spends on its saves in all (the lock's wait included).
constexpr int RosterSaveBoundMs = 6000;

// What a read roster's bytes say of a rewrite in place: no seal (a file
// replaced whole, or one of an editor), a seal that matches everything
// before the end-of-file byte, or one that does not (a rewrite unfinished).
enum class TRosterSeal { None, Whole, Unfinished };
TRosterSeal RosterSealOf(const std::string& bytes);
// The seal a rewrite in place puts after roster (for tests).
std::string RosterSealForTest(const std::string& roster);

// The lock file that guards the roster at path.
std::string RosterLockPath(const std::string& path);
