/* A host linked the way Microsoft's toolchain links: compiled for the MSVC
 * ABI and linked by an MSVC-compatible linker against KAVRO_USBinterface.lib
 * alone, with no C runtime. It exits with 0 when every answer was right and
 * with a bit set for each that was not, so the test sees which one failed. */
#include <KAVRO_USBinterface.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static int text_is(const char* text, const char* expected) {
  while (*expected != '\0' && *text == *expected) {
    ++text;
    ++expected;
  }
  return *text == '\0' && *expected == '\0';
}

static const char* text_answer;
static int int16_answers;
static uint16_t int16_answer;

static void KAVRO_CALL on_text(const char* text) { text_answer = text; }
static void KAVRO_CALL on_int16(uint16_t value) {
  ++int16_answers;
  int16_answer = value;
}

void entry(void) {
  unsigned failures = 0;

  text_answer = 0;
  SetData("", on_text);
  if (text_answer == 0 || !text_is(text_answer, "HELLO")) failures |= 1u;

  SetInt16Value("year", 2027);
  GetInt16Value("year", on_int16);
  if (int16_answers != 1 || int16_answer != 2027) failures |= 2u;

  /* A line that is not a settings line is refused. */
  text_answer = 0;
  parseSP("SP#", on_text);
  if (text_answer == 0 || !text_is(text_answer, "NOK")) failures |= 4u;

  ExitProcess(failures);
}
