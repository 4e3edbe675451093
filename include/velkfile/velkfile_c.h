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
 * Last error. Every function that takes a handle, a list or a string sets
 * or clears the calling thread's last error before it returns: after a
 * result that means failure (0, -1) or a read that found nothing, it says
 * why; after a success, velkfile_last_error_code() is VELKFILE_OK. The
 * accessors below, velkfile_version() and velkfile_error_code_name() leave it
 * alone.
 *
 * Strings. Text crosses as bytes; a string argument is a pointer and a
 * length, where VELKFILE_TERMINATED stands for "up to the zero byte". A
 * zero byte inside a value is passed on, so a write refuses it exactly as
 * the class does. Outputs that the class takes as CStringA& are in/out
 * string objects (velkfile_string), so that an operation can leave them
 * untouched or compare with what they held.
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
 * Processes. Each call opens, reads or writes the file anew and keeps
 * nothing open between calls. A write saves the whole file atomically (a
 * reader, in any process, sees the old or the new content, never a mix, and a
 * crash leaves one of them), under the file's update lock: writers in any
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
 * empty one). Returns NULL when memory runs out. */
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

/* A handle for the package file at `path`, stored as given (neither checked
 * nor normalised), as CVELKFile's constructor stores it. NULL when memory
 * runs out. Opens nothing. */
VELKFILE_API velkfile_package* velkfile_package_new(const char* path, size_t length);
VELKFILE_API void velkfile_package_free(velkfile_package* package);

/* Each operation below is the CVELKFile member named beside it, with its
 * results. `value`/`length` pairs are the CStringA arguments, string
 * objects the CStringA& outputs, lists the CStringArray arguments. */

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
VELKFILE_API int velkfile_read_block(velkfile_package* package, velkfile_list* lines);
/* WriteBKPContents: -1 where the class raises CFileException, with the file
 * as it was. */
VELKFILE_API int velkfile_write_block(velkfile_package* package, const velkfile_list* lines);
VELKFILE_API int velkfile_is_block_empty(velkfile_package* package); /* IsBKPStuffEmpty */
/* CreateBKPFile: -1 where the class raises CFileException, with the backup
 * file as it was. */
VELKFILE_API int velkfile_create_backup_file(velkfile_package* package, const char* backupPath,
                                             size_t length);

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
