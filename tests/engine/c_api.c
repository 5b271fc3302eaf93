/* The handle interface used from plain C: the header compiles as C and links by C names. */
#include <stddef.h>
#include <stdint.h>

#include "conv.h"

static int queries;
static int Query(void) { return ++queries == 2 ? 2 : 1; }
static void Notify(int value) { (void)value; }

/* Converts page 1 twice as PNG into folder; the second call is aborted by the callbacks.
 * Returns 0 when every result was as expected, else the number of the failed step. */
int vc_c_api_run(const char* pdf, const char* folder) {
    HCONVERTER h = ConvOpen(pdf, NULL, NULL);
    if (h < 1) return 1;
    if (ConvSetOption(h, CONV_OPT_OUTPUT_FOLDER, folder, 0, NULL) != CONV_OK) return 2;
    if (ConvSetOption(h, CONV_OPT_IMAGE_TYPE, NULL, CONV_TYPE_PNG, NULL) != CONV_OK) return 3;
    if (ConvSetOption(h, CONV_OPT_ABORT_QUERY, NULL, (intptr_t)&Query, NULL) != CONV_OK) return 4;
    if (ConvSetOption(h, CONV_OPT_ABORT_NOTIFY, NULL, (intptr_t)&Notify, NULL) != CONV_OK) return 5;
    if (ConvGetPageCount(h) < 1) return 6;
    if (ConvConvertPage(h, 1) != CONV_OK) return 7;
    if (ConvConvertPageAs(h, 1, "second") != CONV_ERR_ABORTED) return 8;
    if (ConvSetRgbShift(h, CONV_SHIFT_NONE) != CONV_OK) return 9;
    if (ConvClose(h) != CONV_OK) return 10;
    if (ConvClose(h) != CONV_ERR_NULL_HANDLE) return 11;
    if (GetConvTypeExtension(CONV_TYPE_VICAR)[0] != 'V') return 12;
    return 0;
}
