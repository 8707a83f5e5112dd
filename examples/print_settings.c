/* print_settings: a minimal host of KAVRO_USBinterface. Reads the first
 * settings line ("SP#...") from a file or standard input, hands it to the
 * library and prints every setting it reads back.
 *
 *   print_settings examples/device-settings.sp
 */
#include <stdio.h>
#include <string.h>

#include "KAVRO_USBinterface.h"

/* Each callback parks its answer in one of these slots, and main reads the slot right after the
   call that fills it. This relies on the library answering before the call returns. */
static const char *parse_answer;
static unsigned int int16_value;
static long int32_value;
static const char *text_value;

static void KAVRO_CALL on_answer(const char *text) { parse_answer = text; }
/* The 16 bits widen without a sign, so a setting stored as -1 prints as 65535. */
static void KAVRO_CALL on_int16(uint16_t value) { int16_value = value; }
static void KAVRO_CALL on_int32(int32_t value) { int32_value = (long)value; }
static void KAVRO_CALL on_text(const char *text) { text_value = text; }

/* A getter stays silent for a key outside its table, which would leave the previous key's value in
   the slot, so each list may name only keys its own getter answers. */
static const char *const int16_keys[] = {
    "version", "timezone", "dRate", "year", "month", "day", "hour", "minute", "dm",
    "nQ", "rtcctrim", "rtccadj", "fftWnd", "fftsamps", "fftlog", "fftplotlines", "fftscale",
    "fftfreq", "fftaxis", "fftrate", "vibpnts", "ntp_port", "mqtt_interval", "mqtt_msg",
    "wifi_update", "mqtt_port"};
static const char *const int32_keys[] = {"ubloxbaudrate", "wifibaudrate"};
static const char *const text_keys[] = {"pm_name", "mqtt_host", "mqtt_topic", "ntp_host", "wifi_name"};

int main(int argc, char **argv) {
  static char line[4096];
  FILE *input = stdin;
  size_t i;
  int found = 0;

  if (argc > 1 && strcmp(argv[1], "-") != 0) {
    input = fopen(argv[1], "rb");
    if (input == NULL) {
      perror(argv[1]);
      return 1;
    }
  }
  /* The loop stops at the first match because the next fgets would overwrite line, which parseSP
     still needs. */
  while (fgets(line, sizeof line, input) != NULL) {
    if (strncmp(line, "SP#", 3) == 0) {
      found = 1;
      break;
    }
  }
  if (input != stdin) fclose(input);
  if (!found) {
    fprintf(stderr, "print_settings: no line beginning with \"SP#\"\n");
    return 1;
  }

  parseSP(line, on_answer);
  /* The slot starts out null, so null here means no answer came; it must be ruled out before
     strcmp. */
  if (parse_answer == NULL || strcmp(parse_answer, "OK") != 0) {
    fprintf(stderr, "print_settings: the library refused the settings line\n");
    return 1;
  }

  for (i = 0; i < sizeof int16_keys / sizeof int16_keys[0]; ++i) {
    GetInt16Value(int16_keys[i], on_int16);
    printf("%-14s %u\n", int16_keys[i], int16_value);
  }
  for (i = 0; i < sizeof int32_keys / sizeof int32_keys[0]; ++i) {
    GetInt32Value(int32_keys[i], on_int32);
    /* Where long has 64 bits, -1 converts to sixteen F digits; the mask keeps the low 32 bits,
       printing 4294967295 on every platform. */
    printf("%-14s %lu\n", int32_keys[i], (unsigned long)int32_value & 0xFFFFFFFFul);
  }
  for (i = 0; i < sizeof text_keys / sizeof text_keys[0]; ++i) {
    GetStringValue(text_keys[i], on_text);
    printf("%-14s %s\n", text_keys[i], text_value);
  }
  /* The Wi-Fi password is a secret: say only whether one is set. */
  GetStringValue("wifi_password", on_text);
  printf("%-14s %s\n", "wifi_password", text_value[0] != '\0' ? "(set)" : "(empty)");
  return 0;
}
