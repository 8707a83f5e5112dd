/* settings_host: a C host of an installed KAVRO_USBinterface. It reads the
 * first settings line ("SP#...") of a file, hands it to the library, then
 * works through its arguments in order:
 *
 *   key         prints "key value" for a numeric or text setting
 *   key=value   stores value into that setting
 *   store       prints the settings line the library builds now (CR LF ends it)
 *
 *   settings_host device-settings.sp year pm_name year=2027 store
 *
 * A host that does not know a key's kind can ask: each getter answers only
 * for the keys it knows and stays silent for all others, so the getter that
 * calls back names the kind, and with it the setter.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <KAVRO_USBinterface.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

enum setting_kind { KIND_NONE, KIND_INT16, KIND_INT32, KIND_TEXT };

/* The library answers before the call returns, so the callbacks only need
 * somewhere to put the answer until the caller reads it. */
static int answered;
static uint16_t int16_answer;
static int32_t int32_answer;
static const char *text_answer;

static void KAVRO_CALL on_int16(uint16_t value) {
  answered = 1;
  int16_answer = value;
}
static void KAVRO_CALL on_int32(int32_t value) {
  answered = 1;
  int32_answer = value;
}
static void KAVRO_CALL on_text(const char *text) {
  answered = 1;
  text_answer = text;
}

/* Reads the setting under key and says which kind of getter answered. */
static enum setting_kind read_setting(const char *key) {
  answered = 0;
  GetInt16Value(key, on_int16);
  if (answered) return KIND_INT16;
  GetInt32Value(key, on_int32);
  if (answered) return KIND_INT32;
  GetStringValue(key, on_text);
  if (answered) return KIND_TEXT;
  return KIND_NONE;
}

static int parse_number(const char *text, long long lowest, long long highest, long long *number) {
  char *end;
  errno = 0;
  *number = strtoll(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && *number >= lowest && *number <= highest;
}

/* 16-bit settings take -32768..65535: the library keeps the low 16 bits,
 * so 65535 and -1 store the same pattern. */
static int store_setting(const char *key, const char *value) {
  long long number;
  switch (read_setting(key)) {
    case KIND_INT16:
      if (!parse_number(value, -32768, 65535, &number)) break;
      SetInt16Value(key, (int16_t)(uint16_t)(number & 0xFFFF));
      return 1;
    case KIND_INT32:
      if (!parse_number(value, -2147483647LL - 1, 4294967295LL, &number)) break;
      SetInt32Value(key, (int32_t)(uint32_t)(number & 0xFFFFFFFFLL));
      return 1;
    case KIND_TEXT:
      SetStringValue(key, value);
      return 1;
    case KIND_NONE:
      fprintf(stderr, "settings_host: no setting is named \"%s\"\n", key);
      return 0;
  }
  fprintf(stderr, "settings_host: %s does not take \"%s\"\n", key, value);
  return 0;
}

static int print_setting(const char *key) {
  switch (read_setting(key)) {
    case KIND_INT16:
      printf("%s %u\n", key, (unsigned)int16_answer);
      return 1;
    case KIND_INT32:
      printf("%s %ld\n", key, (long)int32_answer);
      return 1;
    case KIND_TEXT:
      printf("%s %s\n", key, text_answer);
      return 1;
    case KIND_NONE:
      break;
  }
  fprintf(stderr, "settings_host: no setting is named \"%s\"\n", key);
  return 0;
}

int main(int argc, char **argv) {
  /* A device line is 549 characters; room for a longer one lets the
   * library, not this host, judge it. */
  static char line[4096];
  FILE *input;
  int found = 0;
  int i;

#ifdef _WIN32
  /* The settings line already ends in CR LF; a text-mode stdout would turn
   * its LF into CR LF again and hand the device CR CR LF. */
  if (_setmode(_fileno(stdout), _O_BINARY) == -1) {
    perror("stdout");
    return 2;
  }
#endif

  if (argc < 2) {
    fprintf(stderr, "usage: settings_host LINE-FILE [key | key=value | store]...\n");
    return 2;
  }
  input = fopen(argv[1], "rb");
  if (input == NULL) {
    perror(argv[1]);
    return 2;
  }
  while (!found && fgets(line, sizeof line, input) != NULL) found = strncmp(line, "SP#", 3) == 0;
  fclose(input);
  if (!found) {
    fprintf(stderr, "settings_host: %s holds no line beginning with \"SP#\"\n", argv[1]);
    return 1;
  }

  text_answer = NULL;
  parseSP(line, on_text);
  printf("parseSP %s\n", text_answer != NULL ? text_answer : "(no answer)");
  if (text_answer == NULL || strcmp(text_answer, "OK") != 0) return 1;

  for (i = 2; i < argc; ++i) {
    char *equals = strchr(argv[i], '=');
    if (strcmp(argv[i], "store") == 0) {
      text_answer = NULL;
      GetData("store", on_text);
      if (text_answer == NULL) return 1;
      fputs(text_answer, stdout);
    } else if (equals != NULL) {
      *equals = '\0';
      if (!store_setting(argv[i], equals + 1)) return 1;
    } else if (!print_setting(argv[i])) {
      return 1;
    }
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
