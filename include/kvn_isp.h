/*
 * kvn_isp.h - the public C interface of the ISP library (libKvnHidLib).
 *
 * The library programs the flash of the product's microcontroller through its
 * boot loader, with commands carried in HID feature reports. A host sets the
 * password, the chip, the USB ids and the device mask, loads a firmware image,
 * starts one background job and polls it:
 *
 *   KvnISP_SetPassword, KvnISP_SetChipName, KvnISP_SetVendorID,
 *   KvnISP_SetProductID, KvnISP_SetDevNum       set-up, any order
 *   KvnISP_LoadHexFileData / ...                load, after the chip is named
 *   KvnISP_StartISP                             0 = job started, else error code
 *   KvnISP_GetISPProcessPos, KvnISP_IsWorkFinished, KvnISP_GetLastErrorCode
 *                                               poll until finished
 *
 * There are no handles: all state is process-wide. Booleans are one byte
 * (1 true, 0 false). Texts are zero-terminated UTF-8 strings. A failing call
 * may leave an error code for KvnISP_GetLastErrorCode; only KvnISP_StartISP
 * clears it. While a job runs, call nothing but the three getters.
 *
 * Nothing here throws, prints or exits. Messages meant for the user (bad
 * Intel HEX, the crystal-setting question) go to the handler installed with
 * KvnISP_SetMessageHandler, or to standard error when none is installed.
 * A host that wants to see the reports on the wire installs a trace handler
 * with KvnISP_SetTraceHandler.
 *
 * KvnISP_GetDevName only reads the device table that the last discovery
 * (KvnISP_GetDevNum, KvnISP_OpenISPDevice or a start) filled; a host may
 * call it while a job runs to check which interface the job's row names.
 */
#ifndef KVN_ISP_H
#define KVN_ISP_H

#include <stdint.h>

#if defined(_WIN32)
#define KVN_ISP_CALL __stdcall
#else
#define KVN_ISP_CALL
#endif

#if defined(KVN_ISP_BUILDING) && defined(__GNUC__)
#define KVN_ISP_API __attribute__((visibility("default")))
#elif defined(KVN_ISP_BUILDING) && defined(_WIN32)
#define KVN_ISP_API __declspec(dllexport)
#else
#define KVN_ISP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One-byte boolean of every yes/no result. */
typedef uint8_t KvnBool;

/*
 * IspErrorCode: every code that KvnISP_GetLastErrorCode can report, with its
 * meaning. 0 is success; a job that failed never ends with 0. Codes 23 and 24
 * are warnings: the chip was programmed, but its code option was not brought
 * into line. Codes 8, 9 and 15 belong to the numbering but are never stored.
 *
 * One table: KVN_ISP_ERROR_CODES(X) calls X(name, value, warning, meaning)
 * once per code, in order; the enumeration and KvnIspErrorMeaning are made
 * from it, so a code and its words cannot drift apart.
 */
#define KVN_ISP_ERROR_CODES(X)                                                                          \
  X(KVN_ISP_OK, 0, 0, "no error")                                                                         \
  X(KVN_ISP_ERR_PASSWORD, 1, 0, "the ISP password is missing, shorter than 8 characters, or not 8 decimal digits") \
  X(KVN_ISP_ERR_VENDOR_ID, 2, 0, "the vendor id is 0")                                                   \
  X(KVN_ISP_ERR_PRODUCT_ID, 3, 0, "the product id is 0")                                                 \
  X(KVN_ISP_ERR_CHIP_NAME, 4, 0, "the chip name is not in the catalogue, or no chip is selected")        \
  X(KVN_ISP_ERR_VREL_IMAGE, 5, 0,                                                                        \
    "loading the 8-bit image failed, or no 8-bit image was loaded when the job was started")             \
  X(KVN_ISP_ERR_VREL_SIZE, 6, 0, "the Vrel image's size is not the selected chip's")                     \
  X(KVN_ISP_ERR_NO_DEVICE, 7, 0,                                                                         \
    "no device with the requested vendor and product ids (or ids the chip refuses), or sending the boot-entry report failed") \
  X(KVN_ISP_UNUSED_8, 8, 0, "unused code (never stored by the library)")                                 \
  X(KVN_ISP_UNUSED_9, 9, 0, "unused code (never stored by the library)")                                 \
  X(KVN_ISP_ERR_VERSION_READ, 10, 0,                                                                     \
    "the boot loader did not enter ISP mode, or reading its firmware version failed")                   \
  X(KVN_ISP_ERR_VERSION_MISMATCH, 11, 0, "the boot loader's firmware version does not belong to the chip") \
  X(KVN_ISP_ERR_IMAGE_VERSION, 12, 0, "the image's firmware version differs from the device's")          \
  X(KVN_ISP_ERR_VARIANT, 13, 0, "the device's firmware variant is not supported")                        \
  X(KVN_ISP_ERR_PASSWORD_COMMAND, 14, 0, "the password command failed")                                  \
  X(KVN_ISP_UNUSED_15, 15, 0, "unused code (never stored by the library)")                               \
  X(KVN_ISP_ERR_ENCRYPTION, 16, 0, "the encryption-setting command failed")                              \
  X(KVN_ISP_ERR_ERASE, 17, 0, "the erase command failed")                                                \
  X(KVN_ISP_ERR_ERASE_STATUS, 18, 0, "the chip erase was not confirmed")                                 \
  X(KVN_ISP_ERR_BLANK_CHECK, 19, 0, "the blank check failed")                                            \
  X(KVN_ISP_ERR_ENABLE_PROGRAM, 20, 0, "enable program failed")                                          \
  X(KVN_ISP_ERR_DATA_WRITE, 21, 0, "writing program data failed")                                        \
  X(KVN_ISP_ERR_CODE_OPTION, 22, 0, "reading or writing the code option failed")                         \
  X(KVN_ISP_WARN_CODE_OPTION_DIFFERS, 23, 1,                                                             \
    "the code option read back differs from the one written (warning: the chip was programmed)")         \
  X(KVN_ISP_WARN_CHIP_PROTECTED, 24, 1,                                                                  \
    "the chip is protected, the code option was not updated (warning: the chip was programmed)")         \
  X(KVN_ISP_ERR_CHECKSUM_COMMAND, 25, 0, "the checksum command failed")                                  \
  X(KVN_ISP_ERR_VERIFY, 26, 0, "the programmed flash's checksum differs from the image's")               \
  X(KVN_ISP_ERR_RETURN_USER_MODE, 27, 0, "sending the return to user mode failed")                       \
  X(KVN_ISP_ERR_READ_DATA, 28, 0, "reading a report failed")                                             \
  X(KVN_ISP_ERR_OPTION_ERASE, 29, 0, "the code-option erase command failed")                             \
  X(KVN_ISP_ERR_FLASH_ERASE, 30, 0, "the erase command failed")                                          \
  X(KVN_ISP_ERR_FLASH_BLANK_CHECK, 31, 0, "the blank check failed")                                      \
  X(KVN_ISP_ERR_OPTION_WRITE, 32, 0, "writing the code option failed")                                   \
  X(KVN_ISP_ERR_SECURITY_LEVEL, 33, 0, "the security level is above 3")                                  \
  X(KVN_ISP_ERR_SECURITY_REFUSED, 34, 0,                                                                 \
    "the device is at security level CS3, or writing the code option before programming failed")         \
  X(KVN_ISP_ERR_OPTION_READ, 35, 0, "reading the code option failed")                                    \
  X(KVN_ISP_ERR_OPTION_PAGE_ERASE, 36, 0, "the option page erase command failed")                        \
  X(KVN_ISP_ERR_OPTION_PAGE_CHECKSUM, 37, 0, "the option page checksum command failed")                  \
  X(KVN_ISP_ERR_OPTION_PAGE_PROGRAM, 38, 0, "enable program for the option page failed")                 \
  X(KVN_ISP_ERR_OTHER_PROTECTION, 39, 0, "the device carries a protection level other than the requested one") \
  X(KVN_ISP_ERR_OPTION_VERIFY, 40, 0,                                                                    \
    "the code option read back or the option page checksum differs from the image")                     \
  X(KVN_ISP_ERR_JOB_RUNNING, 41, 0, "a job is still running; the start was refused")                     \
  X(KVN_ISP_ERR_WORKER_NOT_STARTED, 42, 0, "the job's worker thread could not be started")               \
  X(KVN_ISP_ERR_XTAL_CANCELLED, 43, 0,                                                                   \
    "cancelled at the crystal-setting question; the chip was not erased")                               \
  X(KVN_ISP_ERR_DATA_NOT_ACKNOWLEDGED, 44, 0, "a data report was not acknowledged within three reads")   \
  X(KVN_ISP_ERR_OPTION_PAGE_NOT_BLANK, 45, 0, "the code option page is not blank after its erase")

#define KVN_ISP_ERROR_ENUMERATOR(name, value, warning, meaning) name = value,
typedef enum IspErrorCode { KVN_ISP_ERROR_CODES(KVN_ISP_ERROR_ENUMERATOR) } IspErrorCode;
#undef KVN_ISP_ERROR_ENUMERATOR

/* The highest code of the numbering. */
#define KVN_ISP_HIGHEST_ERROR_CODE 45

/* The meaning of a code in words; NULL for a number outside the table. */
static inline const char *KvnIspErrorMeaning(unsigned code) {
#define KVN_ISP_ERROR_MEANING(name, value, warning, meaning) meaning,
  static const char *const meanings[] = {KVN_ISP_ERROR_CODES(KVN_ISP_ERROR_MEANING)};
#undef KVN_ISP_ERROR_MEANING
  return code < sizeof meanings / sizeof meanings[0] ? meanings[code] : (const char *)0;
}

/* 1 for the two warnings (23, 24), 0 for every other code. */
static inline int KvnIspErrorIsWarning(unsigned code) {
#define KVN_ISP_ERROR_WARNING(name, value, warning, meaning) warning,
  static const unsigned char warnings[] = {KVN_ISP_ERROR_CODES(KVN_ISP_ERROR_WARNING)};
#undef KVN_ISP_ERROR_WARNING
  return code < sizeof warnings ? warnings[code] : 0;
}

/* Size of the destination buffer of KvnISP_GetDevName, terminator included. */
#define KVN_ISP_DEV_NAME_SIZE 256

/*
 * A host's handler for the library's user messages. askYesNo is 0 for a
 * notice (the result is ignored) and 1 for a question; a nonzero result
 * answers Yes. Without a handler a notice is one line on standard error and
 * a question is answered No. The handler may be called from the job's worker
 * thread and must be safe to call from there.
 */
typedef int (*KvnMessageHandler)(const char *text, const char *caption, int askYesNo);

/*
 * A host's handler for the report trace: called once for every feature
 * report the library moves to or from the selected device (the job's and
 * those of KvnISP_WriteData / KvnISP_ReadData), right after the transfer, on
 * the thread that made it (usually the job's worker). bytes are the whole
 * report as on the wire, report id 0 first:
 *
 *   KVN_ISP_TRACE_SENT            the report that the device took
 *   KVN_ISP_TRACE_SEND_FAILED     the report that could not be sent
 *   KVN_ISP_TRACE_RECEIVED        the report id and the bytes the device sent
 *   KVN_ISP_TRACE_RECEIVE_FAILED  nothing arrived (bytes NULL, length 0)
 *
 * bytes live only during the call. The handler must return quickly: the
 * protocol's pauses run on after it. While no handler is installed the
 * library spends nothing on tracing.
 */
#define KVN_ISP_TRACE_SENT 0
#define KVN_ISP_TRACE_RECEIVED 1
#define KVN_ISP_TRACE_SEND_FAILED 2
#define KVN_ISP_TRACE_RECEIVE_FAILED 3
typedef void (*KvnTraceHandler)(int direction, const uint8_t *bytes, uint32_t length);

/* Devices */
KVN_ISP_API int32_t KVN_ISP_CALL KvnISP_GetDevNum(uint32_t vendorId, uint32_t productId);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_OpenISPDevice(uint32_t vendorId, uint32_t productId);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_GetDevName(int32_t index, char *name);
KVN_ISP_API void KVN_ISP_CALL KvnISP_SetDevIndex(int32_t index);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_SetDevNum(uint32_t deviceMask);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_WriteData(const uint8_t *data, int32_t length);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_ReadData(uint8_t *data, int32_t length);

/* Set-up (vendor and product ids use the low 16 bits of the argument) */
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_SetPassword(const char *password);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_SetChipName(const char *chipName);
KVN_ISP_API int32_t KVN_ISP_CALL KvnISP_GetChipSeries(const char *chipName);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_SetVendorID(uint32_t vendorId);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_SetProductID(uint32_t productId);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_SetCodeSecurity(uint32_t level);
KVN_ISP_API void KVN_ISP_CALL KvnISP_SetResetFlag(uint8_t flag);
KVN_ISP_API void KVN_ISP_CALL KvnISP_SetXtalEnable(uint8_t flag);

/* Images */
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_LoadHexFileData(const char *path);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_LoadHexBuffer(const char *text, int32_t length);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_LoadBinBuffer(const uint8_t *data, uint32_t count);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_LoadVrelFileData(const char *path);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_LoadBuffer(const uint8_t *data, uint32_t count);
KVN_ISP_API uint16_t KVN_ISP_CALL KvnISP_GetVrelCheckSum(void);

/* The job */
KVN_ISP_API int32_t KVN_ISP_CALL KvnISP_StartISP(void);
KVN_ISP_API int32_t KVN_ISP_CALL KvnISP_GetISPProcessPos(void);
KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_IsWorkFinished(void);
KVN_ISP_API uint16_t KVN_ISP_CALL KvnISP_GetLastErrorCode(void);

/* User messages (not one of the 25 classic entry points; optional for hosts) */
KVN_ISP_API void KVN_ISP_CALL KvnISP_SetMessageHandler(KvnMessageHandler handler);

/* Report trace (not one of the 25 either; NULL removes the handler) */
KVN_ISP_API void KVN_ISP_CALL KvnISP_SetTraceHandler(KvnTraceHandler handler);

#ifdef __cplusplus
}
#endif

#endif /* KVN_ISP_H */
