#pragma once

// Answers the library hands to the ZORQuantHandler callbacks: read-only views over the message
// the gateway sent. An object given to a callback lives only until the callback returns; to keep
// one of a class with NewMessage, Serialize it in the callback and Deserialize the bytes into an
// object of the same class made by NewMessage (freed with DeleteMessage). Text getters return
// pointers into the object, valid until the same getter is called again; reading writes into
// the object, so one object is read by one thread at a time. Prices and money amounts come as
// doubles (the wire's integer / 10000), quantities likewise (/ 100).
//
// The order of the virtual functions of each class is the binary interface: never reorder them.

#include "zor_zovuv_ori/zor_rsp_cash_list_messages.h"
#include "zor_zovuv_ori/zor_rsp_cash_query_messages.h"
#include "zor_zovuv_ori/zor_rsp_info_messages.h"
#include "zor_zovuv_ori/zor_rsp_margin_query_messages.h"
#include "zor_zovuv_ori/zor_rsp_order_messages.h"
#include "zor_zovuv_ori/zor_rsp_transfer_messages.h"
