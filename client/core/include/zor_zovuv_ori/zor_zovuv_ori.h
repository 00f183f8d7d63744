#pragma once

// The one header an application includes:
//     #include <zor_zovuv_ori/zor_zovuv_ori.h>
// and links with -lzorzovuvori. Everything is in namespace zor::zovuv_ori, apart from the C
// functions of zor_c_api.h.

#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_rsp_error_info.h"
#if __has_include("zor_zovuv_ori/zor_types.h")
#include "zor_zovuv_ori/zor_types.h"
#endif
#if __has_include("zor_zovuv_ori/zor_constants.h")
#include "zor_zovuv_ori/zor_constants.h"
#endif
#include "zor_zovuv_ori/zor_properties.h"
#include "zor_zovuv_ori/zor_records.h"
#if __has_include("zor_zovuv_ori/zor_req_messages.h")
#include "zor_zovuv_ori/zor_req_messages.h"
#endif
#if __has_include("zor_zovuv_ori/zor_rsp_messages.h")
#include "zor_zovuv_ori/zor_rsp_messages.h"
#endif
#if __has_include("zor_zovuv_ori/zor_rtn_messages.h")
#include "zor_zovuv_ori/zor_rtn_messages.h"
#endif
#include "zor_zovuv_ori/zor_quant_handler.h"
#if __has_include("zor_zovuv_ori/zor_api.h")
#include "zor_zovuv_ori/zor_api.h"
#endif
#include "zor_zovuv_ori/zor_c_api.h"
