#ifndef VELKFILE_VELKFILE_H_
#define VELKFILE_VELKFILE_H_

// CVELKFile: read and write access to one package file.
//
// A package file is an INI-layout text file that describes a property
// package, with an embedded backup block of raw lines at its end:
//
//   [Property Package Details]
//   Object Type=3
//   Property Package Name=Water
//   Property Package Description=Steam tables
//   [Properties]
//   Number of Properties=2
//   Property1=Density
//   Property2=Enthalpy
//   [Density]
//   CalcRoutine=IdealDensity
//   ObjectDisplayName=Ideal gas
//   [Flash]
//   CalcRoutine=PTFlash
//   ObjectDisplayName=Flash server
//   [Begin BKP File]
//   ...raw lines of the backup...
//   [End BKP File]
//
// Conventions shared by every operation:
//  - Each call reads or writes the file as it is at that moment and releases
//    it before it returns; the handle holds nothing but the path. Calls may
//    come in any order, and distinct handles may be used on distinct threads.
//  - Repeated reads. A read answered from what an earlier read parsed
//    (kept for every handle and thread of the process) gives exactly what a
//    fresh read of the file would give at that moment. Where the file's
//    stamp can prove it unchanged, the read costs one look at the stamp:
//    on a local file system (Linux: a disk or memory file system such as
//    ext4, XFS, Btrfs or tmpfs; Windows: a fixed or RAM disk, never a
//    network share) whose times have a fraction of a second (a file
//    whose modification and change times both have none counts as coarse),
//    the parse is used while the file's device, inode, size, modification
//    and change times are what they were. Anywhere else (NFS, SMB, sshfs
//    and other FUSE file systems, whole-second times), and for a file
//    changed less than two seconds before it was read, every read reads the
//    file's bytes anew and uses the earlier parse only when they equal the
//    text it came from. The library's own writes replace the file, so a
//    read never sees an older state of it. A program that changes the file
//    through a shared writable mapping of it changes no stamp that the
//    system is bound to keep up (a store to a page already written sets no
//    time at all): once its stores are done it must set the file's
//    modification time to the present (futimens(fd, NULL) on POSIX
//    systems, SetFileTime on Windows), or later reads may answer from the
//    earlier parse.
//  - The result is an int: 0 means failure, any other value success. Field
//    reads return the number of characters read, which is 7 (the length of
//    the default "Invalid") when the field is absent.
//  - An output is assigned only where its operation says so; otherwise it
//    keeps what the caller put there. Preset outputs to detect absence.
//  - A stored value equal to "Invalid" (case-sensitively) reads as absent.
//    Values read back are at most 254 characters long; longer ones are cut.
//  - Exceptions that pass to the caller are heap objects thrown by pointer
//    (CMemoryException*, CInvalidArgException*, CFileException*); the caller
//    owns one it catches and frees it with Delete(). No other exception
//    leaves an operation: memory that runs out raises CMemoryException,
//    except while the file is loaded or saved for a field read or write
//    (all but GetPropList), which then finds nothing or returns 0.
//  - A file larger than 1 GiB, which no package could be, is never loaded:
//    field reads find nothing in it, writes and the block operations return
//    0, as for a file that cannot be opened.
//  - A write replaces the file atomically: when it fails, or the process dies
//    during it, the file holds either its old or its new text, never a mix.
//    A write changes only the bytes of what it sets.
//  - A failed write leaves the file as it was, with one exception: when the
//    file's directory cannot be flushed to disk after the rename (LastFailure()
//    code kNotDurable), the write reports failure as it would any failed save
//    (0, or CFileException where a save failure passes as one), yet the new
//    content is already in place; it is not yet durable, since a power cut
//    may still bring the old file back. Repeating the write is safe.
//  - Fields are read as the Windows profile functions read a hand-written
//    file: names match with ASCII case folded; space, tab, vertical tab, form
//    feed and Ctrl-Z around names and values are ignored; a line holding only
//    a key reads as that key absent (and a write sets that line); a lone CR
//    ends a line. A file saved as UTF-16 with its byte-order mark gives and
//    takes text in the narrow encoding (UTF-8 on POSIX systems, the ANSI code
//    page on Windows) and stays UTF-16 when written; text that the narrow
//    encoding cannot hold is refused with 0. Any other file is bytes.

#include "velkfile/MessageBox.h"
#include "velkfile/Types.h"
#include "velkfile/export.h"

class VELKFILE_API CVELKFile {
 public:
  // Stores `filePath` as given, not normalised, so relative and empty paths
  // are kept as they come. A path holding a zero byte names no file (the
  // system would see it end there, at another file): every operation then
  // answers as for a file that cannot be opened, touching nothing, with the
  // cause kInvalidArgument; so does CreateBKPFile for such a backup path.
  explicit CVELKFile(CStringA filePath);
  CVELKFile(const CVELKFile& other);
  // Copies the path; `other` keeps its own.
  CVELKFile(CVELKFile&& other);  // NOLINT(performance-noexcept-move-constructor)
  ~CVELKFile();
  CVELKFile& operator=(const CVELKFile& other);
  // Copies the path; `other` keeps its own.
  CVELKFile& operator=(CVELKFile&& other);  // NOLINT(performance-noexcept-move-constructor)

  // --- Header fields, section "Property Package Details" -------------------

  // Reads "Object Type". Returns the number of characters stored and sets
  // `type` to their leading decimal integer (optional blanks and sign, then
  // digits; 0 when there are none). Returns 7 with `type` untouched when the
  // field is absent, and 0 with `type` untouched when it holds an empty value.
  int ReadObjectType(int& type);
  // Stores `type` as signed decimal text. Nonzero on success, 0 on failure.
  int WriteObjectType(int type);

  // Reads "Property Package Name" into `name`, with the results of
  // ReadObjectType. When the field is absent, `name` receives the file name
  // of the path without its last extension (C:\pkg\Water.old.ext gives
  // Water.old) if the path has a directory part ('\' or '/', not as its
  // first character) and the file name has a dot after its first character;
  // the result is 7 either way.
  int ReadPropPkgName(CStringA& name);
  // Stores `name`. Nonzero on success, 0 on failure (as for every write, a
  // value holding a line feed, carriage return or zero byte is refused).
  int WritePropPkgName(CStringA name);

  // Reads "Property Package Description", with the results of ReadObjectType.
  int ReadPropPkgDesc(CStringA& description);
  // Stores `description`. Nonzero on success, 0 on failure.
  int WritePropPkgDesc(CStringA description);

  // --- Property list, section "Properties" ----------------------------------

  // Reads "Number of Properties", with the results of ReadObjectType. A
  // stored negative number reads as its 32-bit pattern (-1 gives 4294967295);
  // stored text beyond the int range saturates (4294967295 reads as
  // 2147483647).
  int ReadNoOfProperties(unsigned int& count);
  // Stores `count` as unsigned decimal text. Nonzero on success, 0 on failure.
  int WriteNoOfProperties(unsigned int count);

  // Reads the property list into `names`: resizes it to the stored count,
  // then assigns element i the name stored under "Property<i+1>". Names that
  // are absent leave their element as the resize left it (the caller's old
  // text, or empty). Returns 0 with `names` untouched when the count holds
  // an empty value; 0 with `names` emptied when the count is 0, absent or
  // "Invalid"; 0 at once when a name holds an empty value (the names before
  // it assigned, the rest as the resize left them); otherwise the character
  // count of the last name (7 when it is absent). The file is read once, so the
  // list is consistent even while another writer changes the file.
  // A count of more names than the file has lines, which only a damaged or
  // hostile file holds, returns 0 at once with `names` untouched and the
  // cause kCountBeyondFile, and nothing is allocated for it. A count the
  // file could hold but the memory the process can get now could not raises
  // CMemoryException at once, before any name is read, with `names`
  // unchanged; so does memory that runs out while the file is loaded.
  int GetPropList(CStringArray& names);
  // Stores element i of `names` under "Property<i+1>", in one atomic save.
  // Neither writes the count nor removes keys beyond the array. Returns 1 when
  // every element was stored, and for an empty array (which touches no file);
  // 0 when an element cannot be stored (it holds a line feed, carriage return
  // or zero byte): the elements before it are saved and the later ones are
  // not attempted; 0 when the save fails, with the file as it was.
  int WritePropNames(CStringArray& names);

  // --- Calculation routine bindings -----------------------------------------
  // A property's binding lives in the section named after the property, the
  // flash calculation's in section "Flash"; keys "CalcRoutine" and
  // "ObjectDisplayName". Reads return the number of characters stored and
  // assign the output, 0 for an empty stored value, and for an absent value
  // the result each one states, with the output untouched. Writes return 1 on
  // success and 0 on failure. Property names match sections as every name
  // does: ASCII letters in either case, blanks around them ignored.
  // A property name holding ']', a line end or a zero byte, an empty one, or
  // one that would read as a backup-block marker cannot be a section, so such
  // a write returns 0 and such a read finds nothing; a value holding a line
  // end or a zero byte is refused as well.

  // Absent: 7.
  int ReadPropCalcRotnName(CStringA propertyName, CStringA& routineName);
  int WritePropCalcRotnName(CStringA propertyName, CStringA routineName);
  // Absent: 0.
  int ReadPropCalcRotnObjDispName(CStringA propertyName, CStringA& displayName);
  int WritePropCalcRotnObjDispName(CStringA propertyName, CStringA displayName);
  // Absent: 0.
  int ReadFlashCalcRotnName(CStringA& routineName);
  int WriteFlashCalcRotnName(CStringA routineName);
  // Absent: 7.
  int ReadFlashCalcRotnObjDispName(CStringA& displayName);
  int WriteFlashCalcRotnObjDispName(CStringA displayName);

  // --- Embedded backup block ------------------------------------------------
  // The block is the run of lines after the first line that is exactly
  // "[Begin BKP File]", up to the first line after it that is exactly
  // "[End BKP File]" or the end of the file. Lines end at a line feed; a
  // carriage return before it belongs to the line end. Lines written end
  // with a carriage return and a line feed.

  // Appends the block's lines to `lines`, after the elements it holds.
  // Returns 1 when the file was read, also when it holds no block; 0 when it
  // cannot be opened, with `lines` unchanged. A read failure passes as
  // CFileException, with the lines appended so far kept.
  int ReadBKPContents(CStringArray& lines);
  // Writes `lines` as the block's lines, in one atomic save: appended at the
  // end of the file (on a line of its own) when it holds no block, in place
  // of the old block's lines otherwise, keeping every byte before the begin
  // marker line and from the old end marker's line end on. Creates the file
  // when it is missing. Returns 1 on success. Returns 0, with the file as it
  // was, when it cannot be opened, when an element would end the block early
  // (a line of it equals "[End BKP File]"), or when a write failed; a failed
  // write is also shown through AfxMessageBox. A failure of the closing
  // marker's write or of the final save passes as CFileException, again with
  // the file as it was. A file saved as UTF-16 returns 0 and is left as it
  // was: its text would not take 8-bit lines.
  int WriteBKPContents(const CStringArray& lines);
  // Returns 1 when the file holds no block, or when the block's first line is
  // the end marker; 0 when the block has a line, when nothing follows the
  // begin marker line, and when the file cannot be opened.
  int IsBKPStuffEmpty();
  // Writes the block's lines, each followed by a line end, to the file at
  // `backupPath`, replacing it atomically (a FIFO or device is written in
  // place). Returns 1 when done, also for a file without a block, which gives
  // an empty backup file; 0 when either file cannot be opened (the backup file
  // is then untouched), 0 when `backupPath` names the package file itself,
  // under any name (both files untouched), and 0 when a write failed, which is shown through
  // AfxMessageBox and leaves the backup file as it was. A read failure of the
  // package file or a failure of the final save passes as CFileException,
  // also with the backup file as it was.
  int CreateBKPFile(CStringA backupPath);

 private:
  CStringA m_strFilePath;
};

#endif  // VELKFILE_VELKFILE_H_
