/* A host written in C that knows the library only through velkfile_c.h: it
 * runs every group of operations and checks their results, the outputs they
 * assign or leave alone, and the last error. Usage: c_host SCRATCH_DIR (an
 * existing, empty directory). Exits 0 when every check holds.
 *
 * Run under a tool that fails system calls, it checks what the class would
 * throw instead: `c_host --read-fault PACKAGE` (reading the package's block
 * fails part way) and `c_host --save-fault PACKAGE BACKUP` (putting the
 * backup file in place fails). */

#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include "velkfile/velkfile_c.h"

/* Counts the checks that failed. A failed check does not stop the run; main and the two fault
   checks turn a count above zero into exit code 1. */
static int failures = 0;

/* The do-while makes the macro one statement, so it can follow an if without braces. The condition
   is evaluated once, which lets a check hold a call with side effects. The last error is read only
   after the condition has run, so the message shows what that call left behind. */
#define CHECK(condition)                                                                   \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      fprintf(stderr, "%s:%d: check failed: %s (last error %s: %s)\n", __FILE__, __LINE__, \
              #condition, velkfile_error_code_name(velkfile_last_error_code()),            \
              velkfile_last_error_message());                                              \
      ++failures;                                                                          \
    }                                                                                      \
  } while (0)

/* Set by main from its argument before the first check runs, and read only through In. */
static char scratch[1024];

/* Joins the scratch directory and a name in one static buffer, so the next call overwrites the
   result. Pass it straight to a library call and do not keep it. CheckBlock makes two handles from
   two calls, and its checks hold only if each handle keeps its own copy of the path. */
static const char* In(const char* name) {
  static char path[2048];
  snprintf(path, sizeof path, "%s/%s", scratch, name);
  return path;
}

/* Compares by length first and then by bytes, because the library's text comes with a length and
   may hold zero bytes. The expected text is measured with strlen, so it cannot hold one. */
static int StringIs(const velkfile_string* string, const char* expected) {
  size_t length = 0;
  const char* data = velkfile_string_data(string, &length);
  return data != NULL && length == strlen(expected) && memcmp(data, expected, length) == 0;
}

/* Works as StringIs does for one list element. An index the list refuses gives NULL, which counts
   as a mismatch and not a crash. */
static int ElementIs(const velkfile_list* list, ptrdiff_t index, const char* expected) {
  size_t length = 0;
  const char* data = velkfile_list_get(list, index, &length);
  return data != NULL && length == strlen(expected) && memcmp(data, expected, length) == 0;
}

/* A NULL text counts as not holding the part, so strstr is not handed a NULL message. */
static int HasText(const char* text, const char* part) {
  return text != NULL && strstr(text, part) != NULL;
}

static void CheckVersion(void) {
  /* Compares the version in the linked library with the one in the header this host was compiled
     against, so a mismatched pair shows up first. */
  CHECK(strcmp(velkfile_version(), VELKFILE_VERSION_STRING) == 0);
}

static void CheckHeaderFields(void) {
  velkfile_package* package = velkfile_package_new(In("Water.pkg"), VELKFILE_TERMINATED);
  velkfile_string* name = velkfile_string_new("preset", VELKFILE_TERMINATED);
  /* A value no later step writes to the file, so a read that wrongly assigns its output shows. */
  int type = 41;
  CHECK(package != NULL && name != NULL);

  /* A missing file: every read finds nothing and says why. */
  CHECK(velkfile_read_object_type(package, &type) == 7);
  CHECK(type == 41);
  CHECK(velkfile_last_error_code() == VELKFILE_NOT_FOUND);
  /* The system's own error number is passed on as well as the library's code, since opening the
     missing file failed in the system. */
  CHECK(velkfile_last_system_error() != 0);
  CHECK(HasText(velkfile_last_error_message(), "Water.pkg"));
  CHECK(HasText(velkfile_last_error_path(), "Water.pkg"));
  /* The derived name replaces the preset one, as with the class. */
  CHECK(velkfile_read_package_name(package, name) == 7);
  /* The name comes from the file name without its extension, so Water.pkg gives "Water". The
     output is assigned here even though the read reports a miss, unlike the object type above. */
  CHECK(StringIs(name, "Water"));

  /* The first write creates the file. It also has to clear the earlier not-found error, which the
     next two checks confirm: the code is back to OK and the message is empty, not NULL. */
  CHECK(velkfile_write_object_type(package, -3) == 1);
  CHECK(velkfile_last_error_code() == VELKFILE_OK);
  CHECK(strcmp(velkfile_last_error_message(), "") == 0);
  CHECK(velkfile_write_package_name(package, "Steam", VELKFILE_TERMINATED) == 1);
  /* Length 5 takes only "Steam" from "Steam tables". The read below gives 5 and "Steam", which
     shows that an explicit length wins over the terminator. */
  CHECK(velkfile_write_package_description(package, "Steam tables", 5) == 1);
  /* A successful read returns the length of the stored text: "-3" has two characters, so the
     result is 2 while the number goes to the output. */
  CHECK(velkfile_read_object_type(package, &type) == 2);
  CHECK(type == -3);
  CHECK(velkfile_read_package_name(package, name) == 5);
  CHECK(StringIs(name, "Steam"));
  CHECK(velkfile_read_package_description(package, name) == 5);
  CHECK(StringIs(name, "Steam"));

  /* A zero byte inside a value is passed on and refused. */
  CHECK(velkfile_write_package_description(package, "Ste\0am", 6) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_VALUE_REFUSED);
  /* Storing an empty value is allowed. Reading it back gives 0 with a cause of its own,
     value-empty, and leaves the output alone. */
  CHECK(velkfile_write_package_description(package, "", 0) == 1);
  /* The string still holds "Steam" from the read before, so it gets a fresh text that shows
     whether the next read touches it. */
  velkfile_string_set(name, "kept", VELKFILE_TERMINATED);
  CHECK(velkfile_read_package_description(package, name) == 0);
  CHECK(StringIs(name, "kept"));
  CHECK(velkfile_last_error_code() == VELKFILE_VALUE_EMPTY);

  /* Outputs the class takes by reference cannot be left out. */
  CHECK(velkfile_read_object_type(package, NULL) == -1);
  CHECK(velkfile_last_error_code() == VELKFILE_INVALID_ARGUMENT);
  /* A NULL handle gets the same answer as a NULL output: -1 and invalid-argument, which keeps
     misuse apart from the 0 and 7 of reads that found nothing. */
  CHECK(velkfile_read_object_type(NULL, &type) == -1);
  CHECK(velkfile_last_error_code() == VELKFILE_INVALID_ARGUMENT);

  velkfile_string_free(name);
  velkfile_package_free(package);
}

static void CheckPropertyList(void) {
  velkfile_package* package = velkfile_package_new(In("List.pkg"), VELKFILE_TERMINATED);
  velkfile_list* names = velkfile_list_new();
  velkfile_list* read = velkfile_list_new();
  unsigned int count = 99;
  CHECK(package != NULL && names != NULL && read != NULL);

  CHECK(velkfile_read_property_count(package, &count) == 7);
  CHECK(count == 99);
  CHECK(velkfile_list_append(names, "Density", VELKFILE_TERMINATED) == 1);
  CHECK(velkfile_list_append(names, "Enthalpy", VELKFILE_TERMINATED) == 1);
  /* The count says three but only two names are written, so the third is missing from the file
     when the list is read below. */
  CHECK(velkfile_write_property_count(package, 3) == 1);
  CHECK(velkfile_write_property_names(package, names) == 1);
  CHECK(velkfile_read_property_count(package, &count) == 1);
  CHECK(count == 3);

  /* Resized to the count; the third name is absent and keeps its old text. */
  velkfile_list_append(read, "old1", VELKFILE_TERMINATED);
  velkfile_list_append(read, "old2", VELKFILE_TERMINATED);
  velkfile_list_append(read, "old3", VELKFILE_TERMINATED);
  velkfile_list_append(read, "old4", VELKFILE_TERMINATED);
  /* The list starts with four old texts and the stored count is 3, so "old4" is dropped. The first
     two are replaced by the stored names. The result is 7 for the absent third name, although the
     list has changed by then. */
  CHECK(velkfile_get_property_list(package, read) == 7);
  CHECK(velkfile_list_count(read) == 3);
  CHECK(ElementIs(read, 0, "Density"));
  CHECK(ElementIs(read, 1, "Enthalpy"));
  CHECK(ElementIs(read, 2, "old3"));

  /* A count of more names than the file has lines: 0 at once, with a cause
   * of its own, and the list unchanged. */
  CHECK(velkfile_write_property_count(package, 4294967295u) == 1);
  CHECK(velkfile_get_property_list(package, read) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_COUNT_BEYOND_FILE);
  CHECK(velkfile_list_count(read) == 3);

  /* Index 3 is one past the end of a list of three. The length output may be NULL when the caller
     does not want it. */
  CHECK(velkfile_list_get(read, 3, NULL) == NULL);
  CHECK(velkfile_last_error_code() == VELKFILE_INVALID_ARGUMENT);
  CHECK(velkfile_list_set(read, 0, "New", VELKFILE_TERMINATED) == 1);
  CHECK(ElementIs(read, 0, "New"));
  /* Setting past the end does not grow the list; only append does. The message names the index so
     that a host can report it. */
  CHECK(velkfile_list_set(read, 5, "New", VELKFILE_TERMINATED) == -1);
  CHECK(HasText(velkfile_last_error_message(), "index 5"));
  CHECK(velkfile_list_clear(read) == 1);
  CHECK(velkfile_list_count(read) == 0);

  velkfile_list_free(read);
  velkfile_list_free(names);
  velkfile_package_free(package);
}

static void CheckBindings(void) {
  velkfile_package* package = velkfile_package_new(In("Bind.pkg"), VELKFILE_TERMINATED);
  velkfile_string* text = velkfile_string_new("preset", VELKFILE_TERMINATED);
  CHECK(package != NULL && text != NULL);

  /* Absent: two reads give 7, two give 0, all leave the output alone. */
  CHECK(velkfile_read_property_routine(package, "Density", VELKFILE_TERMINATED, text) == 7);
  /* The results for an absent value differ between the reads, so a host cannot test for one
     number. The shared text is checked once after all four, since none of them may touch it. */
  CHECK(velkfile_read_property_display_name(package, "Density", VELKFILE_TERMINATED, text) == 0);
  CHECK(velkfile_read_flash_routine(package, text) == 0);
  CHECK(velkfile_read_flash_display_name(package, text) == 7);
  CHECK(StringIs(text, "preset"));

  CHECK(velkfile_write_property_routine(package, "Density", 7, "IdealDensity",
                                        VELKFILE_TERMINATED) == 1);
  CHECK(velkfile_write_property_display_name(package, "Density", VELKFILE_TERMINATED, "Ideal gas",
                                             VELKFILE_TERMINATED) == 1);
  CHECK(velkfile_write_flash_routine(package, "PTFlash", VELKFILE_TERMINATED) == 1);
  CHECK(velkfile_write_flash_display_name(package, "Flash server", VELKFILE_TERMINATED) == 1);
  /* Blanks around the property name and the case of its letters do not matter: " density " finds
     the binding written for "Density". The result 12 is the length of "IdealDensity". */
  CHECK(velkfile_read_property_routine(package, " density ", VELKFILE_TERMINATED, text) == 12);
  CHECK(StringIs(text, "IdealDensity"));
  CHECK(velkfile_read_property_display_name(package, "Density", VELKFILE_TERMINATED, text) == 9);
  CHECK(StringIs(text, "Ideal gas"));
  /* This 7 is the length of "PTFlash", the same number that the display-name read above gave for
     an absent value. The result alone does not tell a hit from a miss; the output or the last
     error does. */
  CHECK(velkfile_read_flash_routine(package, text) == 7);
  CHECK(StringIs(text, "PTFlash"));
  CHECK(velkfile_read_flash_display_name(package, text) == 12);
  CHECK(StringIs(text, "Flash server"));

  /* A name with a zero byte inside names no section. */
  CHECK(velkfile_write_property_routine(package, "Den\0sity", 8, "X", VELKFILE_TERMINATED) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_NAME_REFUSED);

  velkfile_string_free(text);
  velkfile_package_free(package);
}

static void CheckBlock(void) {
  velkfile_package* package = velkfile_package_new(In("Block.pkg"), VELKFILE_TERMINATED);
  velkfile_package* missing = velkfile_package_new(In("none.pkg"), VELKFILE_TERMINATED);
  velkfile_list* lines = velkfile_list_new();
  velkfile_list* read = velkfile_list_new();
  CHECK(package != NULL && missing != NULL && lines != NULL && read != NULL);

  /* A missing file and a filled block both answer 0. Only the last error separates them: not-found
     here, OK for the embedded block below. */
  CHECK(velkfile_is_backup_empty(missing) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_NOT_FOUND);
  CHECK(velkfile_read_backup(missing, read) == 0);

  velkfile_list_append(lines, "raw one", VELKFILE_TERMINATED);
  velkfile_list_append(lines, "raw two", VELKFILE_TERMINATED);
  CHECK(velkfile_embed_backup(package, lines) == 1);
  CHECK(velkfile_is_backup_empty(package) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_OK);
  /* Reading a block appends to the list, so one kept text and two block lines make three. That
     count also shows that the failed read of the missing file added nothing. */
  velkfile_list_append(read, "kept", VELKFILE_TERMINATED);
  CHECK(velkfile_read_backup(package, read) == 1);
  CHECK(velkfile_list_count(read) == 3);
  CHECK(ElementIs(read, 0, "kept"));
  CHECK(ElementIs(read, 2, "raw two"));
  CHECK(velkfile_extract_backup(package, In("Block.bkp"), VELKFILE_TERMINATED) == 1);

  /* A line equal to the closing marker would end the block early when read back, so the embed
     refuses the whole list. */
  velkfile_list_append(lines, "[End BKP File]", VELKFILE_TERMINATED);
  CHECK(velkfile_embed_backup(package, lines) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_VALUE_REFUSED);

  velkfile_list_free(read);
  velkfile_list_free(lines);
  velkfile_package_free(missing);
  velkfile_package_free(package);
}

/* The object type is stored only as text that reads give back unchanged. */
static void CheckObjectTypeRefused(const char* path) {
  velkfile_edit* edit = velkfile_edit_new(path, VELKFILE_TERMINATED);
  CHECK(edit != NULL);
  /* Recording the change succeeds, because the text is judged only at the commit. The commit then
     returns 0 and its message quotes the refused text. */
  CHECK(velkfile_edit_set_field(edit, VELKFILE_OBJECT_TYPE, "12abc", VELKFILE_TERMINATED) == 1);
  CHECK(velkfile_edit_commit(edit) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_VALUE_REFUSED);
  CHECK(strstr(velkfile_last_error_message(), "12abc") != NULL);
  velkfile_edit_free(edit);
}
static void CheckWholePackage(void) {
  /* Making an edit for a path does not create the file: the read just below still reports
     not-found and leaves contents NULL. */
  velkfile_edit* edit = velkfile_edit_new(In("Whole.pkg"), VELKFILE_TERMINATED);
  velkfile_list* names = velkfile_list_new();
  velkfile_list* lines = velkfile_list_new();
  velkfile_contents* contents = NULL;
  velkfile_findings* findings = NULL;
  velkfile_field field;
  int line = -1;
  int kind = -1;
  CHECK(edit != NULL && names != NULL && lines != NULL);

  CHECK(velkfile_read_package(In("Whole.pkg"), VELKFILE_TERMINATED, &contents) == 0);
  CHECK(contents == NULL);
  CHECK(velkfile_last_error_code() == VELKFILE_NOT_FOUND);

  /* One transaction: nothing reaches the file before the commit. */
  velkfile_list_append(names, "Density", VELKFILE_TERMINATED);
  velkfile_list_append(names, "Enthalpy", VELKFILE_TERMINATED);
  velkfile_list_append(lines, "raw", VELKFILE_TERMINATED);
  CHECK(velkfile_edit_set(edit, "Property Package Details", VELKFILE_TERMINATED,
                          "Property Package Name", VELKFILE_TERMINATED, "Water",
                          VELKFILE_TERMINATED) == 1);
  CHECK(velkfile_edit_set_binding(edit, "Density", VELKFILE_TERMINATED, VELKFILE_PROPERTY_ROUTINE,
                                  "IdealDensity", VELKFILE_TERMINATED) == 1);
  CHECK(velkfile_edit_set_field(edit, VELKFILE_OBJECT_TYPE, "2", 1) == 1);
  /* The later change to a field wins, so setting the type and then unsetting it leaves no key. The
     read after the commit finds the field absent. */
  CHECK(velkfile_edit_unset_field(edit, VELKFILE_OBJECT_TYPE) == 1);
  /* A number that names no field is misuse and fails here at once with -1. It records nothing, so
     the commit below still succeeds. */
  CHECK(velkfile_edit_set_field(edit, 99, "2", 1) == -1);
  CHECK(velkfile_edit_set_property_list(edit, names) == 1);
  CHECK(velkfile_edit_embed_backup(edit, lines) == 1);
  CHECK(velkfile_read_package(In("Whole.pkg"), VELKFILE_TERMINATED, &contents) == 0);
  CHECK(velkfile_edit_commit(edit) == 1);
  CHECK(velkfile_last_error_code() == VELKFILE_OK);

  CHECK(velkfile_read_package(In("Whole.pkg"), VELKFILE_TERMINATED, &contents) == 1);
  CHECK(contents != NULL);
  CHECK(velkfile_contents_field(contents, VELKFILE_NAME, &field) == 1);
  CHECK(field.state == VELKFILE_FIELD_STORED && field.length == 5 &&
        strcmp(field.text, "Water") == 0 && field.line > 0);
  CHECK(velkfile_contents_field(contents, VELKFILE_OBJECT_TYPE, &field) == 1);
  CHECK(field.state == VELKFILE_FIELD_ABSENT);
  CHECK(velkfile_contents_field(contents, 99, &field) == -1);
  /* No count was set in this edit. The 2 comes from the list of two names, whose count is stored
     with them. */
  CHECK(velkfile_contents_number(contents, VELKFILE_PROPERTY_COUNT_VALUE) == 2);
  CHECK(velkfile_contents_listed_properties(contents) == 2);
  CHECK(velkfile_contents_property(contents, 0, VELKFILE_PROPERTY_ROUTINE, &field) == 1);
  CHECK(field.state == VELKFILE_FIELD_STORED && strcmp(field.text, "IdealDensity") == 0);
  CHECK(velkfile_contents_property(contents, 1, VELKFILE_PROPERTY_NAME, &field) == 2);
  CHECK(strcmp(field.text, "Enthalpy") == 0);
  /* Two properties are listed, so index 2 is out of range and gives -1. The two calls above gave
     the index plus one, 1 and then 2. */
  CHECK(velkfile_contents_property(contents, 2, VELKFILE_PROPERTY_NAME, &field) == -1);
  CHECK(velkfile_contents_number(contents, VELKFILE_BACKUP_PRESENT) == 1);
  /* The block's list is reached through contents and is not freed on its own. Use it before the
     contents are freed. */
  CHECK(velkfile_list_count(velkfile_contents_backup(contents)) == 1);
  CHECK(ElementIs(velkfile_contents_backup(contents), 0, "raw"));
  velkfile_contents_free(contents);

  /* Enthalpy has no binding, which the checker reports. */
  CHECK(velkfile_check_package(In("Whole.pkg"), VELKFILE_TERMINATED, &findings) == 1);
  CHECK(velkfile_findings_count(findings) >= 1);
  CHECK(velkfile_findings_get(findings, 0, &line, &kind) != NULL);
  CHECK(strcmp(velkfile_finding_kind_name(kind), "unknown") != 0);
  CHECK(line >= 0);
  /* The count itself is one past the last index, so it gives NULL. Both outputs may be NULL. */
  CHECK(velkfile_findings_get(findings, velkfile_findings_count(findings), NULL, NULL) == NULL);
  velkfile_findings_free(findings);
  /* The pointer still holds the address of the findings just freed. The call must set it to NULL
     when it fails, or the host could free it twice. */
  CHECK(velkfile_check_package(In("none.pkg"), VELKFILE_TERMINATED, &findings) == 0);
  CHECK(findings == NULL);

  /* A refused change leaves the file as it was and says why. */
  CHECK(velkfile_edit_set(edit, "Flash", VELKFILE_TERMINATED, "CalcRoutine", VELKFILE_TERMINATED,
                          "Invalid", VELKFILE_TERMINATED) == 1);
  CHECK(velkfile_edit_commit(edit) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_VALUE_REFUSED);
  CHECK(velkfile_edit_commit(NULL) == -1);
  CheckObjectTypeRefused(In("Whole.pkg"));

  velkfile_list_free(lines);
  velkfile_list_free(names);
  velkfile_edit_free(edit);
}

/* Tests by opening for reading, so a file that is there but cannot be opened counts as absent. */
static int FileExists(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 0;
  fclose(file);
  return 1;
}

/* An edit that asks for an existing file creates nothing when it is missing,
 * and applies its changes once the file is there. */
static void CheckRequireExisting(void) {
  velkfile_edit* edit = velkfile_edit_new(In("Existing.pkg"), VELKFILE_TERMINATED);
  velkfile_edit* create = velkfile_edit_new(In("Existing.pkg"), VELKFILE_TERMINATED);
  velkfile_contents* contents = NULL;
  velkfile_field field;
  CHECK(edit != NULL && create != NULL);
  CHECK(velkfile_edit_require_existing(edit) == 1);
  CHECK(velkfile_edit_require_existing(NULL) == -1);
  /* Recorded before the file exists. The same edit is committed twice below, first failing and
     then succeeding, so a failed commit has to keep its changes. */
  CHECK(velkfile_edit_set_field(edit, VELKFILE_NAME, "Kept", 4) == 1);

  CHECK(velkfile_edit_commit(edit) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_NOT_FOUND);
  CHECK(!FileExists(In("Existing.pkg")));

  CHECK(velkfile_edit_set_field(create, VELKFILE_NAME, "First", 5) == 1);
  CHECK(velkfile_edit_commit(create) == 1);
  /* The other edit has stored "First" by now. Finding "Kept" afterwards shows that this commit
     applied the change recorded earlier to the file as it is now. */
  CHECK(velkfile_edit_commit(edit) == 1);
  CHECK(velkfile_read_package(In("Existing.pkg"), VELKFILE_TERMINATED, &contents) == 1);
  CHECK(contents != NULL && velkfile_contents_field(contents, VELKFILE_NAME, &field) == 1);
  CHECK(field.state == VELKFILE_FIELD_STORED && strcmp(field.text, "Kept") == 0);

  velkfile_contents_free(contents);
  velkfile_edit_free(create);
  velkfile_edit_free(edit);
}

#if !defined(_WIN32)
/* What the message handler saw, passed to it through the user pointer: how often it was called and
   the last text. */
struct Shown {
  int calls;
  char text[256];
};

static int RecordMessage(void* user, const char* text, unsigned int type,
                         unsigned int helpContext) {
  struct Shown* shown = (struct Shown*)user;
  (void)type;
  (void)helpContext;
  ++shown->calls;
  /* Copies the text, cut to 255 characters if longer, so the check does not depend on the
     library's pointer after the handler returns. */
  snprintf(shown->text, sizeof shown->text, "%s", text);
  return 1;
}

/* A file-size limit makes an element of the block fail to write: the
 * library shows the failure through the C handler and returns 0. */
static void CheckMessageHandler(void) {
  struct Shown shown = {0, ""};
  /* Soft and hard limit are both 4096 bytes. An ordinary process cannot raise a hard limit again,
     which is why main runs this check last. */
  struct rlimit limit = {4096, 4096};
  velkfile_package* package = velkfile_package_new(In("Full.pkg"), VELKFILE_TERMINATED);
  velkfile_list* lines = velkfile_list_new();
  static char line[2048];
  int i;
  CHECK(package != NULL && lines != NULL);
  /* Fills 2047 bytes and leaves the last one zero, as static storage starts zeroed. Eight such
     lines are 16376 characters, about four times the limit. */
  memset(line, 'x', sizeof line - 1);
  for (i = 0; i < 8; ++i) velkfile_list_append(lines, line, VELKFILE_TERMINATED);
  velkfile_set_message_handler(RecordMessage, &shown);
  /* By default this signal ends the process. With it ignored, the write past the limit returns an
     error that the library can report. */
  signal(SIGXFSZ, SIG_IGN);
  CHECK(setrlimit(RLIMIT_FSIZE, &limit) == 0);
  CHECK(velkfile_embed_backup(package, lines) == 0);
  CHECK(velkfile_last_error_code() == VELKFILE_NO_SPACE);
  /* One failure is shown once, not once for each line that was left to write. */
  CHECK(shown.calls == 1);
  CHECK(HasText(shown.text, "WriteString"));
  /* The handler holds the address of a local variable, so it has to be taken away before this
     function returns. */
  velkfile_set_message_handler(NULL, NULL);
  velkfile_list_free(lines);
  velkfile_package_free(package);
}
#endif

/* Reading the block fails after its first lines: -1 where the class throws,
 * with the lines read so far appended after the caller's. */
static int CheckReadFault(const char* path) {
  velkfile_package* package = velkfile_package_new(path, VELKFILE_TERMINATED);
  velkfile_list* lines = velkfile_list_new();
  CHECK(package != NULL && lines != NULL);
  velkfile_list_append(lines, "kept", VELKFILE_TERMINATED);
  /* A failure part way gives -1, where a missing file gives 0, so a host can tell a broken read
     from one that found nothing. */
  CHECK(velkfile_read_backup(package, lines) == -1);
  CHECK(velkfile_last_error_code() == VELKFILE_READ_ERROR);
  CHECK(velkfile_last_system_error() != 0);
  CHECK(HasText(velkfile_last_error_message(), path));
  /* Above 1 means at least one block line was appended after "kept" before the fault, so partial
     output stays with the caller. */
  CHECK(velkfile_list_count(lines) > 1);
  CHECK(ElementIs(lines, 0, "kept"));
  velkfile_list_free(lines);
  velkfile_package_free(package);
  return failures == 0 ? 0 : 1;
}

/* The backup cannot be put in place: -1, and no backup file appears. */
static int CheckSaveFault(const char* path, const char* backup) {
  velkfile_package* package = velkfile_package_new(path, VELKFILE_TERMINATED);
  FILE* left;
  CHECK(package != NULL);
  CHECK(velkfile_extract_backup(package, backup, VELKFILE_TERMINATED) == -1);
  CHECK(velkfile_last_error_code() == VELKFILE_WRITE_ERROR);
  CHECK(HasText(velkfile_last_error_message(), backup));
  /* Opening the backup for reading must fail. A file found here would be a partial backup left
     under the final name. */
  left = fopen(backup, "rb");
  CHECK(left == NULL);
  if (left != NULL) fclose(left);
  velkfile_package_free(package);
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  /* The fault modes take full paths and return before scratch is set, so their checks must not use
     In. */
  if (argc == 3 && strcmp(argv[1], "--read-fault") == 0) return CheckReadFault(argv[2]);
  if (argc == 4 && strcmp(argv[1], "--save-fault") == 0) return CheckSaveFault(argv[2], argv[3]);
  if (argc != 2) {
    fprintf(stderr,
            "usage: c_host SCRATCH_DIR | --read-fault PACKAGE | --save-fault PACKAGE BACKUP\n");
    /* Exit code 2 marks a wrong command line, apart from 1 for failed checks. */
    return 2;
  }
  snprintf(scratch, sizeof scratch, "%s", argv[1]);
  CheckVersion();
  CheckHeaderFields();
  CheckPropertyList();
  CheckBindings();
  CheckBlock();
  CheckWholePackage();
  CheckRequireExisting();
#if !defined(_WIN32)
  /* Last: the limit stays for the rest of the process. */
  CheckMessageHandler();
#endif
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
