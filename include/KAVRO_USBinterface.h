/*
 * KAVRO_USBinterface: the settings record of a KAVRO field measuring device.
 *
 * The library keeps one 272-byte settings record in memory. A host reads and
 * changes its settings by name, turns the device's settings line ("SP#", 544
 * hexadecimal digits, CR LF) into the record and asks for the line back to
 * send it to the device. The library does no I/O of its own: every answer
 * reaches the host through the callback it passes in the same call, before
 * the call returns, and at most once per call.
 *
 * Every text crossing this interface is 8-bit and NUL-terminated. Every
 * pointer handed to a TextCallback points into storage the library owns:
 * the host must not free it, and it stays valid until a later call changes
 * the record or rebuilds the line.
 *
 * All state is process-wide and unguarded: call the library from one thread
 * at a time.
 */
#ifndef KAVRO_USBINTERFACE_H
#define KAVRO_USBINTERFACE_H

#include <stdint.h>

/* The library's version, MAJOR.MINOR.PATCH.TWEAK: the same four numbers as
 * the DLL's version resource and the shared library's file name
 * (libKAVRO_USBinterface.so.1.0.0.1). The exports keep what they promise
 * within one MAJOR; a host may test KAVRO_USBINTERFACE_VERSION_MAJOR at
 * compile time. */
#define KAVRO_USBINTERFACE_VERSION "1.0.0.1"
#define KAVRO_USBINTERFACE_VERSION_MAJOR 1
#define KAVRO_USBINTERFACE_VERSION_MINOR 0
#define KAVRO_USBINTERFACE_VERSION_PATCH 0
#define KAVRO_USBINTERFACE_VERSION_TWEAK 1

/* The calling convention of the exports and of the callbacks. 32-bit Windows
 * hosts call the library with the standard call convention (the callee pops
 * its arguments), which gives the decorated export names _GetData@8 and so
 * on. Everywhere else there is one convention and the names are plain. */
#if defined(_WIN32) && !defined(_WIN64)
#define KAVRO_CALL __stdcall
#else
#define KAVRO_CALL
#endif

/* Linkage. On Windows the exports are named by the module-definition file,
 * so the library itself marks nothing; a host imports. Elsewhere the library
 * builds with hidden visibility and makes exactly these nine functions
 * visible. */
#if defined(_WIN32)
#if defined(KAVRO_BUILDING_LIBRARY) || defined(KAVRO_NO_DLLIMPORT)
#define KAVRO_LINKAGE
#else
#define KAVRO_LINKAGE __declspec(dllimport)
#endif
#elif defined(KAVRO_BUILDING_LIBRARY) && defined(__GNUC__)
#define KAVRO_LINKAGE __attribute__((visibility("default")))
#else
#define KAVRO_LINKAGE
#endif

/* Declares one export: linkage, return type and calling convention. */
#define KAVRO_API(type) KAVRO_LINKAGE type KAVRO_CALL

#ifdef __cplusplus
extern "C" {
#endif

/* Receives a 16-bit setting. The value travels in a full machine word whose
 * upper 16 bits are zero, so a host that reads the whole word sees 0..65535;
 * a signed setting such as the time zone arrives as its 16-bit pattern
 * (-1 as 0xFFFF). */
typedef void(KAVRO_CALL *Int16Callback)(uint16_t value);

/* Receives a 32-bit setting (the two serial baud rates). */
typedef void(KAVRO_CALL *Int32Callback)(int32_t value);

/* Receives a text the library owns: a text field, the settings line, the
 * raw record, or one of the constant answers "OK", "NOK" and "HELLO". */
typedef void(KAVRO_CALL *TextCallback)(const char *text);

/* GetData: for "version", calls callback with the address of byte 0 of the
 * raw 272-byte record (the host may read all of it from there; the address
 * never changes while the library is loaded). For "store", builds the
 * settings line and calls callback with it: "SP#", 544 upper-case digits,
 * CR LF, 549 characters in all. Any other key does nothing. */
KAVRO_API(void) GetData(const char *key, TextCallback callback);

/* GetInt16Value: calls callback once with the value of one of the 26 8-bit,
 * 16-bit and floating-point settings. 8-bit settings are zero-extended,
 * "timezone" is sign-extended, "fftscale" is handed over in thousandths.
 * An unknown key does nothing and calls nothing. */
KAVRO_API(void) GetInt16Value(const char *key, Int16Callback callback);

/* GetInt32Value: calls callback once with "ubloxbaudrate" or
 * "wifibaudrate". An unknown key does nothing and calls nothing. */
KAVRO_API(void) GetInt32Value(const char *key, Int32Callback callback);

/* GetStringValue: calls callback once with one of the six text settings,
 * or, for "store", with the settings line exactly as GetData builds it.
 * A text field always arrives NUL-terminated within its width. An unknown
 * key does nothing and calls nothing. */
KAVRO_API(void) GetStringValue(const char *key, TextCallback callback);

/* SetData: ignores key and calls callback once with "HELLO"; a host uses it
 * to see that the library answers. Changes nothing. */
KAVRO_API(void) SetData(const char *key, TextCallback callback);

/* SetInt16Value: stores value into one of the 26 settings GetInt16Value
 * reads. Only the low 16 bits of value are read; 8-bit settings keep its
 * low 8 bits; "fftscale" takes value as thousandths. No range is checked.
 * An unknown key does nothing. */
KAVRO_API(void) SetInt16Value(const char *key, int16_t value);

/* SetInt32Value: stores value into "ubloxbaudrate" or "wifibaudrate".
 * An unknown key does nothing. */
KAVRO_API(void) SetInt32Value(const char *key, int32_t value);

/* SetStringValue: stores a text setting. The whole field is cleared first;
 * a text that does not fit (the field's width or longer), or a null value,
 * leaves the field empty. "store" and unknown keys do nothing. */
KAVRO_API(void) SetStringValue(const char *key, const char *value);

/* parseSP: replaces the whole record from a settings line and calls callback
 * with "OK"; the line is "SP#" followed by 544 hexadecimal digits of either
 * case, and whatever follows them (CR LF or nothing) is ignored. Anything
 * else (another prefix, a character that is not a digit, a line that ends
 * early, a null line) leaves the record exactly as it was and calls callback
 * with "NOK". Nothing beyond the line's terminating NUL is read. */
KAVRO_API(void) parseSP(const char *line, TextCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* KAVRO_USBINTERFACE_H */
