/* A host as the Microsoft toolchain builds one: compiled by clang for the
 * MSVC target and linked by lld-link with velkfile.lib alone, with no C
 * runtime (no MSVC runtime is at hand here), so it reaches the system only
 * through the few kernel32 functions declared below. It writes a package
 * through the C interface, reads it back, and has a change refused; the exit
 * code is the number of the first check that failed, 0 when all held.
 *   msvc_host.exe                 (in a scratch directory) */

#include <velkfile/velkfile_c.h>

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT (0xFFFFFFF5ul) /* STD_OUTPUT_HANDLE, (DWORD)-11 */

static unsigned long Length(const char* text) {
  unsigned long length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

static int Same(const char* a, size_t length, const char* b) {
  size_t i = 0;
  for (; i < length && b[i] != '\0'; ++i) {
    if (a[i] != b[i]) return 0;
  }
  return i == length && b[i] == '\0';
}

static void Say(const char* text) {
  unsigned long written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT), text, Length(text), &written, 0);
}

static const char kPath[] = "msvc_host.pkg";

static unsigned int Run(void) {
  velkfile_edit* edit = velkfile_edit_new(kPath, VELKFILE_TERMINATED);
  velkfile_package* package = velkfile_package_new(kPath, VELKFILE_TERMINATED);
  velkfile_string* name = velkfile_string_new("", 0);
  size_t length = 0;
  const char* text;
  int type = 0;
  if (edit == 0 || package == 0 || name == 0) return 1;
  if (!Same(velkfile_version(), Length(velkfile_version()), VELKFILE_VERSION_STRING)) return 2;
  if (velkfile_edit_start_empty(edit) != 1) return 3;
  if (velkfile_edit_set_field(edit, VELKFILE_NAME, "Water", VELKFILE_TERMINATED) != 1) return 4;
  if (velkfile_edit_set_field(edit, VELKFILE_OBJECT_TYPE, "7", VELKFILE_TERMINATED) != 1) return 5;
  if (velkfile_edit_commit(edit) != 1) return 6;

  if (velkfile_read_package_name(package, name) != 5) return 7;
  text = velkfile_string_data(name, &length);
  if (!Same(text, length, "Water")) return 8;
  if (velkfile_read_object_type(package, &type) != 1 || type != 7) return 9;

  /* A refusal crosses as a result and a last error, as for any C host. */
  if (velkfile_edit_set_field(edit, VELKFILE_NAME, "two\nlines", VELKFILE_TERMINATED) != 1) {
    return 10;
  }
  if (velkfile_edit_commit(edit) != 0) return 11;
  if (velkfile_last_error_code() != VELKFILE_VALUE_REFUSED) return 12;
  text = velkfile_error_code_name(velkfile_last_error_code());
  if (!Same(text, Length(text), "value-refused")) return 13;

  velkfile_string_free(name);
  velkfile_package_free(package);
  velkfile_edit_free(edit);
  return 0;
}

void HostMain(void) {
  const unsigned int failed = Run();
  Say(failed == 0 ? "msvc_host: every check held\n" : "msvc_host: a check failed\n");
  ExitProcess(failed);
}
