#ifndef VELKFILE_VELKFILE_C_H_
#define VELKFILE_VELKFILE_C_H_

/* The C interface of velkfile: every operation of CVELKFile (VELKFile.h),
 * for hosts built with any compiler and for other languages. It compiles as
 * C99 and as C++, holds no C++ type, and its functions keep their plain C
 * names in the shared library.
 *
 * Results. Each operation returns exactly the int that its CVELKFile
 * operation returns (see VELKFile.h for what each result means), and assigns
 * exactly the outputs that operation assigns: an output it leaves alone keeps
 * what the caller put there, so preset outputs to detect absence, as with the
 * class. Where the C++ operation would throw, the C function returns -1 and
 * leaves the outputs as the operation left them when it threw. A null handle
 * or other unusable argument returns -1 as well, touching nothing.
 *
 * Last error. Every function that does something, each operation and each
 * call that creates or changes a handle, string or list, sets or clears the
 * calling thread's last error before it returns: after a result that means
 * failure (0, -1, NULL) or a read that found nothing, it says why; after a
 * success, velkfile_last_error_code() is VELKFILE_OK. Calls that only read
 * what an earlier call produced (velkfile_string_data and the functions that
 * read a list, contents or findings object, when they succeed), the
 * last-error accessors, velkfile_version(), velkfile_field_describe and the
 * name functions leave it alone, so that the cause of the call that filled an
 * output can still be asked for after reading the output.
 *
 * Strings. Text crosses as bytes; a string argument is a pointer and a
 * length, where VELKFILE_TERMINATED stands for "up to the zero byte". A
 * NULL pointer stands for empty text with length 0 only; with any other
 * length (VELKFILE_TERMINATED among them) it is an unusable argument. A
 * zero byte inside a value is passed on, so a write refuses it exactly as
 * the class does. A path holding a zero byte is an unusable argument: the
 * system would see it end there, at another file. Outputs that the class takes as CStringA& are
 * in/out string objects (velkfile_string), so that an operation can leave them untouched or compare
 * with what they held.
 *
 * Lists. Arrays of strings (CStringArray in the class) are list objects
 * (velkfile_list): created and freed by the caller, read with count/get,
 * filled with append/set.
 *
 * Ownership. The caller owns every handle, string and list it creates and
 * frees it with the matching _free function (each accepts NULL). Pointers
 * that the library returns into a string or list stay valid until that
 * object is next changed or freed; those returned by the last-error
 * accessors until the thread's next call into the library; the version
 * string and code names for as long as the library is loaded. The library
 * never keeps a pointer it was given beyond the call.
 *
 * Threads. A handle holds only its path and never changes after creation:
 * any number of threads may use one handle, or different handles, at once.
 * A string or list is for one thread at a time. The last error belongs to
 * each thread. The message-box handler is one for the whole process: install
 * it before other threads run operations.
 *
 * Processes. Each call reads or writes the file as it is at that moment
 * and keeps nothing open between calls; a read answered from what an
 * earlier read parsed gives what a fresh read would, by the rule for
 * repeated reads in VELKFile.h (which also says what a program writing the
 * file through a shared mapping must do). A write saves the whole file
 * atomically (a reader, in any process, sees the old or the new content,
 * never a mix, and a crash leaves one of them), under the file's update
 * lock: writers in any
 * threads and processes that use this library wait for one another, so no
 * write of theirs is lost. Programs that write the file without this library
 * do not take the lock. */

#include <stddef.h>
#include <stdint.h>

#include "velkfile/Version.h"
#include "velkfile/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A string argument's length when the text ends at its first zero byte. */
#define VELKFILE_TERMINATED SIZE_MAX

/* --- Last error ------------------------------------------------------------
 * The codes are those of velkfile::ErrorCode (Failure.h); they never change
 * meaning. */
#define VELKFILE_OK 0
#define VELKFILE_NOT_FOUND 1
#define VELKFILE_NOT_REGULAR_FILE 2
#define VELKFILE_PERMISSION_DENIED 3
#define VELKFILE_VALUE_REFUSED 4
#define VELKFILE_NAME_REFUSED 5
#define VELKFILE_READ_ERROR 6
#define VELKFILE_WRITE_ERROR 7
#define VELKFILE_NO_SPACE 8
#define VELKFILE_LOCK_NOT_TAKEN 9
#define VELKFILE_OUT_OF_MEMORY 10
#define VELKFILE_LINK_REFUSED 11
#define VELKFILE_ALREADY_EXISTS 12
#define VELKFILE_SAME_FILE 13
#define VELKFILE_INVALID_ARGUMENT 14
#define VELKFILE_VALUE_ABSENT 15
#define VELKFILE_VALUE_EMPTY 16
#define VELKFILE_COUNT_BEYOND_FILE 17
/* The new content is in place but not yet durable: its directory could not
 * be flushed to disk after the rename. The one failure after which the file
 * written is not as it was; a retry of the same write is safe. */
#define VELKFILE_NOT_DURABLE 18

/* The calling thread's last error code; VELKFILE_OK after a success. */
VELKFILE_API int velkfile_last_error_code(void);
/* The system's error number of the last error (errno on POSIX systems,
 * GetLastError() on Windows); 0 when the library decided it. */
VELKFILE_API int velkfile_last_system_error(void);
/* One line naming the path and what failed, in the system's words; "" after
 * a success. Owned by the library (see Ownership). */
VELKFILE_API const char* velkfile_last_error_message(void);
/* The file the last error concerns; "" for none. Owned by the library. */
VELKFILE_API const char* velkfile_last_error_path(void);
/* The stable lower-case name of `code`, such as "not-found"; "unknown" for a
 * number that is no code. Owned by the library. */
VELKFILE_API const char* velkfile_error_code_name(int code);

/* --- Strings -------------------------------------------------------------- */

typedef struct velkfile_string velkfile_string;

/* A new string holding `length` bytes of `text` (NULL with length 0 gives an
 * empty one). Returns NULL when memory runs out or `text` is NULL with
 * another length. */
VELKFILE_API velkfile_string* velkfile_string_new(const char* text, size_t length);
VELKFILE_API void velkfile_string_free(velkfile_string* string);
/* Its bytes, zero-terminated, and their number in `*length` when `length` is
 * not NULL. Owned by the string. */
VELKFILE_API const char* velkfile_string_data(const velkfile_string* string, size_t* length);
/* Replaces its bytes. Returns 1, or -1 when memory runs out (the string is
 * then unchanged). */
VELKFILE_API int velkfile_string_set(velkfile_string* string, const char* text, size_t length);

/* --- Lists ---------------------------------------------------------------- */

typedef struct velkfile_list velkfile_list;

/* A new empty list; NULL when memory runs out. */
VELKFILE_API velkfile_list* velkfile_list_new(void);
VELKFILE_API void velkfile_list_free(velkfile_list* list);
/* The number of elements; -1 for a NULL list. */
VELKFILE_API ptrdiff_t velkfile_list_count(const velkfile_list* list);
/* Element `index` (zero-terminated, with its byte count in `*length` when
 * `length` is not NULL), owned by the list; NULL, with the last error
 * VELKFILE_INVALID_ARGUMENT, for an index outside [0, count). */
VELKFILE_API const char* velkfile_list_get(const velkfile_list* list, ptrdiff_t index,
                                           size_t* length);
/* Appends an element. Returns 1, or -1 when memory runs out. */
VELKFILE_API int velkfile_list_append(velkfile_list* list, const char* text, size_t length);
/* Replaces element `index`. Returns 1, or -1 for an index outside the list
 * or when memory runs out. */
VELKFILE_API int velkfile_list_set(velkfile_list* list, ptrdiff_t index, const char* text,
                                   size_t length);
/* Removes every element. Returns 1, or -1 for a NULL list. */
VELKFILE_API int velkfile_list_clear(velkfile_list* list);

/* --- The package handle ------------------------------------------------------ */

typedef struct velkfile_package velkfile_package;

/* A handle for the package file at `path`, stored as given (not normalised),
 * as CVELKFile's constructor stores it. NULL when memory runs out, and with
 * VELKFILE_INVALID_ARGUMENT for a path holding a zero byte (see Strings).
 * Opens nothing. */
VELKFILE_API velkfile_package* velkfile_package_new(const char* path, size_t length);
VELKFILE_API void velkfile_package_free(velkfile_package* package);

/* Each operation below is the CVELKFile member named beside it, with its
 * results. `value`/`length` pairs are the CStringA arguments, string
 * objects the CStringA& outputs, lists the CStringArray arguments. In
 * short (VELKFile.h states every case):
 *
 *  - Field reads return the number of characters stored and assign the
 *    output. An empty stored value gives 0 and an absent one (also a stored
 *    "Invalid") gives 7, except for velkfile_read_property_display_name and
 *    velkfile_read_flash_routine, which give 0; either way the output keeps
 *    its text (velkfile_read_package_name then assigns the name derived from
 *    the path, if any). Values read are at most 254 bytes long.
 *  - Field writes return nonzero when stored, 0 with the file untouched when
 *    not (a value or name holding a line end or zero byte is refused).
 *  - velkfile_get_property_list: 0 for a count that is empty, absent, "Invalid"
 *    or 0, and as soon as a name is empty; 0 with the list untouched and
 *    VELKFILE_COUNT_BEYOND_FILE for a count of more names than the file has
 *    lines; otherwise the character count of the last name (7 when absent);
 *    -1 for a count that the file could hold but no memory does.
 *  - velkfile_read_backup: 1 when read (lines appended, also for a file
 *    without a block), 0 when the file cannot be opened, -1 when reading
 *    fails part way (the lines read so far appended).
 *  - velkfile_embed_backup and velkfile_extract_backup: 1 when written;
 *    0 when a file cannot be opened, a line would end the block early, or a
 *    write failed (shown through the message handler); -1 when the final
 *    save fails or, for the backup, reading the package fails. The file
 *    written is then as it was.
 *  - Every write: a failed write leaves the file as it was, except with the
 *    last error VELKFILE_NOT_DURABLE, when the new content is in place but
 *    not yet durable (its directory could not be flushed to disk after the
 *    rename); the write returns what a failed save returns, and a retry of
 *    it is safe.
 *  - velkfile_is_backup_empty: 1 when there is no block or it has no line, 0
 *    when it has one, when nothing follows the begin marker, and when the
 *    file cannot be opened.
 *  - Any operation: -1, touching nothing, for a NULL handle or output, or
 *    another unusable argument (see Strings). */

/* Header fields, section "Property Package Details". */
VELKFILE_API int velkfile_read_object_type(velkfile_package* package,
                                           int* type); /* ReadObjectType */
VELKFILE_API int velkfile_write_object_type(velkfile_package* package,
                                            int type); /* WriteObjectType */
/* ReadPropPkgName: `name`'s old text decides whether a derived name is
 * assigned, as with the class. */
VELKFILE_API int velkfile_read_package_name(velkfile_package* package, velkfile_string* name);
VELKFILE_API int velkfile_write_package_name(velkfile_package* package, const char* name,
                                             size_t length); /* WritePropPkgName */
VELKFILE_API int velkfile_read_package_description(
    velkfile_package* package, velkfile_string* description); /* ReadPropPkgDesc */
VELKFILE_API int velkfile_write_package_description(velkfile_package* package,
                                                    const char* description,
                                                    size_t length); /* WritePropPkgDesc */

/* Property list, section "Properties". */
VELKFILE_API int velkfile_read_property_count(velkfile_package* package,
                                              unsigned int* count); /* ReadNoOfProperties */
VELKFILE_API int velkfile_write_property_count(velkfile_package* package,
                                               unsigned int count); /* WriteNoOfProperties */
/* GetPropList: resizes `names` to the stored count, keeping the old text of
 * elements that stay, and assigns the names found. -1 where the class raises
 * CMemoryException, with `names` unchanged. */
VELKFILE_API int velkfile_get_property_list(velkfile_package* package, velkfile_list* names);
VELKFILE_API int velkfile_write_property_names(velkfile_package* package,
                                               const velkfile_list* names); /* WritePropNames */

/* Calculation routine bindings: `property` names the property's section. */
VELKFILE_API int velkfile_read_property_routine(
    velkfile_package* package, const char* property, size_t propertyLength,
    velkfile_string* routine); /* ReadPropCalcRotnName */
VELKFILE_API int velkfile_write_property_routine(velkfile_package* package, const char* property,
                                                 size_t propertyLength, const char* routine,
                                                 size_t routineLength); /* WritePropCalcRotnName */
VELKFILE_API int velkfile_read_property_display_name(
    velkfile_package* package, const char* property, size_t propertyLength,
    velkfile_string* displayName); /* ReadPropCalcRotnObjDispName */
VELKFILE_API int velkfile_write_property_display_name(
    velkfile_package* package, const char* property, size_t propertyLength, const char* displayName,
    size_t displayNameLength); /* WritePropCalcRotnObjDispName */
VELKFILE_API int velkfile_read_flash_routine(velkfile_package* package,
                                             velkfile_string* routine); /* ReadFlashCalcRotnName */
VELKFILE_API int velkfile_write_flash_routine(velkfile_package* package, const char* routine,
                                              size_t length); /* WriteFlashCalcRotnName */
VELKFILE_API int velkfile_read_flash_display_name(
    velkfile_package* package, velkfile_string* displayName); /* ReadFlashCalcRotnObjDispName */
VELKFILE_API int velkfile_write_flash_display_name(
    velkfile_package* package, const char* displayName,
    size_t length); /* WriteFlashCalcRotnObjDispName */

/* Embedded backup block. */
/* ReadBKPContents: appends the block's lines to `lines`. -1 where the class
 * raises CFileException (a read failure), with the lines read so far
 * appended. */
VELKFILE_API int velkfile_read_backup(velkfile_package* package, velkfile_list* lines);
/* WriteBKPContents: -1 where the class raises CFileException, with the file
 * as it was. */
VELKFILE_API int velkfile_embed_backup(velkfile_package* package, const velkfile_list* lines);
VELKFILE_API int velkfile_is_backup_empty(velkfile_package* package); /* IsBKPStuffEmpty */
/* CreateBKPFile: -1 where the class raises CFileException, with the backup
 * file as it was, and for a backup path holding a zero byte. */
VELKFILE_API int velkfile_extract_backup(velkfile_package* package, const char* backupPath,
                                         size_t length);

/* --- The whole package at once -------------------------------------------------
 * The whole-package read, the checker and the edit transaction of Package.h,
 * for callers that want every field in one load or many changes in one
 * save. */

/* What a read of one field finds (Package.h's FieldState). */
#define VELKFILE_FIELD_ABSENT 0 /* no such key, or "Invalid": reads leave their output alone */
#define VELKFILE_FIELD_EMPTY 1  /* an empty value: reads return 0 */
#define VELKFILE_FIELD_STORED 2 /* a value: reads assign it */

/* One field of a read package: plain values whose text belongs to the
 * contents object it came from. */
typedef struct velkfile_field {
  int state;        /* VELKFILE_FIELD_* */
  const char* text; /* as a read returns it, zero-terminated; "" unless stored */
  size_t length;    /* bytes of text */
  int line;         /* 1-based line of the entry a read finds; 0 for none */
} velkfile_field;

/* The fields of a package (first argument of velkfile_contents_field and
 * velkfile_edit_set_field), numbered as velkfile_field_describe lists them. */
#define VELKFILE_OBJECT_TYPE 0    /* "Object Type" */
#define VELKFILE_NAME 1           /* "Property Package Name" */
#define VELKFILE_DESCRIPTION 2    /* "Property Package Description" */
#define VELKFILE_PROPERTY_COUNT 3 /* "Number of Properties" */
#define VELKFILE_FLASH_ROUTINE 4  /* "CalcRoutine" of section "Flash" */
#define VELKFILE_FLASH_DISPLAY 5  /* "ObjectDisplayName" of section "Flash" */

/* Field `which` of the list above: sets `*name` to the name the tool and the
 * Python package give it (such as "description"; NULL for
 * VELKFILE_PROPERTY_COUNT, which is stored only with the names, by
 * velkfile_edit_set_property_list), `*section` and `*key` to where it is
 * stored, each where not NULL, and returns 1; -1, touching nothing, for a
 * number that is no field. Numbers run from 0 without a gap, so a caller
 * lists every field by counting up until -1. The texts are owned by the
 * library. */
VELKFILE_API int velkfile_field_describe(int which, const char** name, const char** section,
                                         const char** key);

/* The fields of a listed property (velkfile_contents_property). */
#define VELKFILE_PROPERTY_NAME 0    /* Property<position> */
#define VELKFILE_PROPERTY_ROUTINE 1 /* "CalcRoutine" of its section */
#define VELKFILE_PROPERTY_DISPLAY 2 /* "ObjectDisplayName" of its section */

/* The numbers of a package (velkfile_contents_number). */
#define VELKFILE_OBJECT_TYPE_VALUE 0    /* as ReadObjectType gives it when stored */
#define VELKFILE_PROPERTY_COUNT_VALUE 1 /* as ReadNoOfProperties gives it when stored */
#define VELKFILE_COUNT_ABSURD 2         /* 1 when no file could hold the count's names */
#define VELKFILE_LIST_STOPS_AT 3        /* position of the empty name GetPropList stops at; 0 */
#define VELKFILE_BACKUP_PRESENT 4       /* 1 when a line is exactly "[Begin BKP File]" */
#define VELKFILE_BACKUP_ENDED 5         /* 1 when an "[End BKP File]" line closes it */
#define VELKFILE_BACKUP_EMPTY 6         /* what IsBKPStuffEmpty says */
#define VELKFILE_BACKUP_BEGIN_LINE 7    /* 1-based line of the begin marker; 0 for none */
#define VELKFILE_BACKUP_END_LINE 8      /* 1-based line of the end marker; 0 for none */

typedef struct velkfile_contents velkfile_contents;

/* Reads the package at `path` in one load (ReadPackage), every value equal
 * to what the corresponding operation returns on the same, unchanging file.
 * Returns 1 and sets `*contents` to a new object that the caller frees with
 * velkfile_contents_free. Returns 0, with `*contents` set to NULL and the
 * last error saying why, when the file cannot be read (missing among them:
 * to the operations that is a package with every field absent); -1 when
 * memory runs out or an argument is unusable (NULL, or a path holding a
 * zero byte). */
VELKFILE_API int velkfile_read_package(const char* path, size_t length,
                                       velkfile_contents** contents);
VELKFILE_API void velkfile_contents_free(velkfile_contents* contents);
/* Fills `*field` with field `which` (VELKFILE_OBJECT_TYPE ...). Returns 1,
 * or -1 for an unknown field or a NULL argument. */
VELKFILE_API int velkfile_contents_field(const velkfile_contents* contents, int which,
                                         velkfile_field* field);
/* Number `which` (VELKFILE_OBJECT_TYPE_VALUE ...); 0 for an unknown one. */
VELKFILE_API long long velkfile_contents_number(const velkfile_contents* contents, int which);
/* What ReadPropPkgName derives from the path when the name is absent; ""
 * when it derives nothing. Owned by the contents. */
VELKFILE_API const char* velkfile_contents_derived_name(const velkfile_contents* contents,
                                                        size_t* length);
/* The listed properties: positions 1 to the count, as GetPropList reads them
 * (only those present when the count is absurd). */
VELKFILE_API ptrdiff_t velkfile_contents_listed_properties(const velkfile_contents* contents);
/* Fills `*field` with field `which` (VELKFILE_PROPERTY_NAME ...) of listed
 * property `index` (0-based) and returns its 1-based position; -1 for an
 * index or field outside the range. */
VELKFILE_API long long velkfile_contents_property(const velkfile_contents* contents,
                                                  ptrdiff_t index, int which,
                                                  velkfile_field* field);
/* The block's lines, as ReadBKPContents appends them: a list owned by the
 * contents (do not free or change it). */
VELKFILE_API const velkfile_list* velkfile_contents_backup(const velkfile_contents* contents);

typedef struct velkfile_findings velkfile_findings;

/* Checks the package at `path` (CheckPackage). Returns 1 and sets
 * `*findings` to a new object, freed with velkfile_findings_free, holding
 * the findings in line order (none for a clean package); 0, with
 * `*findings` NULL, when the file cannot be read (a missing file among
 * them); -1 when memory runs out or an argument is unusable (NULL, or a
 * path holding a zero byte). */
VELKFILE_API int velkfile_check_package(const char* path, size_t length,
                                        velkfile_findings** findings);
VELKFILE_API void velkfile_findings_free(velkfile_findings* findings);
VELKFILE_API ptrdiff_t velkfile_findings_count(const velkfile_findings* findings);
/* Finding `index`: returns its message (one line, owned by the findings)
 * and sets `*line` (1-based; 0 for the whole file) and `*kind` (a stable
 * number, named by velkfile_finding_kind_name) where not NULL; NULL for an
 * index outside the range. */
VELKFILE_API const char* velkfile_findings_get(const velkfile_findings* findings, ptrdiff_t index,
                                               int* line, int* kind);
/* The stable lower-case name of a finding kind, such as "missing-binding";
 * "unknown" for a number that is no kind. Owned by the library. */
VELKFILE_API const char* velkfile_finding_kind_name(int kind);

/* An edit transaction (CPackageEdit): changes recorded one by one and
 * applied together by velkfile_edit_commit in one locked load and one
 * atomic save. Nothing touches the file before the commit. For one thread at
 * a time. The recording functions return 1, or -1 when memory runs out or
 * an argument is unusable (see Strings); a change that cannot be stored is
 * refused by the commit. */
typedef struct velkfile_edit velkfile_edit;

/* NULL when memory runs out, and with VELKFILE_INVALID_ARGUMENT for a path
 * holding a zero byte. */
VELKFILE_API velkfile_edit* velkfile_edit_new(const char* path, size_t length);
VELKFILE_API void velkfile_edit_free(velkfile_edit* edit);
/* Start from an empty file instead of the file's content. */
VELKFILE_API int velkfile_edit_start_empty(velkfile_edit* edit);
/* The commit fails with VELKFILE_ALREADY_EXISTS when the file exists. */
VELKFILE_API int velkfile_edit_require_new(velkfile_edit* edit);
/* The commit fails with VELKFILE_NOT_FOUND, creating nothing, when the file
 * is missing (also behind a dangling link). Decided under the update lock,
 * so a file removed after the caller last looked is not made anew. */
VELKFILE_API int velkfile_edit_require_existing(velkfile_edit* edit);
VELKFILE_API int velkfile_edit_set(velkfile_edit* edit, const char* section, size_t sectionLength,
                                   const char* key, size_t keyLength, const char* value,
                                   size_t valueLength);
VELKFILE_API int velkfile_edit_remove_key(velkfile_edit* edit, const char* section,
                                          size_t sectionLength, const char* key, size_t keyLength);
VELKFILE_API int velkfile_edit_remove_section(velkfile_edit* edit, const char* section,
                                              size_t sectionLength);
/* Sets field `which` of the package (VELKFILE_OBJECT_TYPE ...
 * VELKFILE_FLASH_DISPLAY) to `value`, or removes it so that reads find
 * nothing; -1 for an unknown field. The same as velkfile_edit_set and
 * velkfile_edit_remove_key with the field's section and key. */
VELKFILE_API int velkfile_edit_set_field(velkfile_edit* edit, int which, const char* value,
                                         size_t valueLength);
VELKFILE_API int velkfile_edit_unset_field(velkfile_edit* edit, int which);
/* Sets field `which` (VELKFILE_PROPERTY_ROUTINE or VELKFILE_PROPERTY_DISPLAY)
 * of the binding of `property`, in the section named after it; -1 for
 * another field. */
VELKFILE_API int velkfile_edit_set_binding(velkfile_edit* edit, const char* property,
                                           size_t propertyLength, int which, const char* value,
                                           size_t valueLength);
/* Replaces the property list and its count; `names` is copied. */
VELKFILE_API int velkfile_edit_set_property_list(velkfile_edit* edit, const velkfile_list* names);
/* Sets the block's lines; `lines` is copied. */
VELKFILE_API int velkfile_edit_embed_backup(velkfile_edit* edit, const velkfile_list* lines);
VELKFILE_API int velkfile_edit_clear_backup(velkfile_edit* edit);
/* Applies every change and saves once. Returns 1 when the file holds them
 * all; 0, with the file byte-identical and the last error saying why, when
 * a change is refused or the save fails (the changes are kept, so that the
 * commit can be tried again); -1 when memory runs out or `edit` is NULL. A
 * committed transaction starts over with no changes. */
VELKFILE_API int velkfile_edit_commit(velkfile_edit* edit);

/* --- Messages ----------------------------------------------------------------
 * Some writes show a message when they fail and carry on (see
 * WriteBKPContents and CreateBKPFile in VELKFile.h). The handler receives the
 * `user` pointer given with it, the zero-terminated text (valid during the
 * call), the button style and the help context; its result is the message's
 * result. */
typedef int (*velkfile_message_handler)(void* user, const char* text, unsigned int type,
                                        unsigned int helpContext);

/* Installs `handler` with `user` for every later message, on every thread;
 * NULL restores the default (a message box on Windows, standard error
 * elsewhere). Once it returns, the handler it replaced is neither running
 * nor called again. A handler must not install handlers itself; it may call
 * the library's operations. */
VELKFILE_API void velkfile_set_message_handler(velkfile_message_handler handler, void* user);

#ifdef __cplusplus
}
#endif

#endif /* VELKFILE_VELKFILE_C_H_ */
