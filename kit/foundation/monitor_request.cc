/*
 * Carries requests and events from any thread to the monitor thread and answers them there.
 * Producers pack a function, a function object or plain data into a MonitorRequest and push it on
 * the current service's queue. HandleRequest unpacks the record, lets ProcessRequest answer a
 * request's url from the registry, passes the outcome to the sinkers through Deliver and then
 * frees the record. Record type and kind together decide what the untyped payload and context
 * pointers are, so producers, HandleRequest and ReleaseMonitorRequest must agree on them.
 */
#include <stdexcept>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include "kit/foundation/monitor.h"
#include "kit/foundation/monitor_service.h"
#include "kit/foundation/mpsc_queue.h"

namespace tuk_impl {

using boost::property_tree::ptree;

// Frees what the record owns, by kind. A function pointer record owns nothing, as its context
// belongs to the caller. The pointers are cleared at the end, so a second release does nothing.
void ReleaseMonitorRequest(MonitorRequest& request) {
    if (request.kind == MonitorRequest::kFunctionObject) {
        // Deleting through the wrong functor type would be undefined, so the type must be the one
        // the producer stored; SubmitRequest refuses function objects with kEvent for this reason
        // too.
        if (request.type == IMonitorSinker::kEvent) {
            delete static_cast<EventFunctor*>(request.payload);
        } else {
            delete static_cast<RequestFunctor*>(request.payload);
        }
    } else if (request.kind == MonitorRequest::kData) {
        delete static_cast<std::string*>(request.payload);
        delete static_cast<ptree*>(request.context);
    }
    request.payload = nullptr;
    request.context = nullptr;
}

namespace {

MonitorRequest MakeRecord(IMonitorSinker::Type type, int32_t kind) {
    // The braces value-initialise the record: pointers a producer does not set are null, and
    // releasing them is harmless.
    MonitorRequest r{};
    r.type = type;
    r.kind = kind;
    return r;
}

// Pushes a record; on failure the producer frees the copies it made.
int Post(MPSCQueue* queue, MonitorRequest& record) {
    // Once pushed, the copies belong to the queued record, and HandleRequest frees them after
    // delivery.
    int rc = queue ? queue->Push(record) : 1;
    if (rc != 0) ReleaseMonitorRequest(record);
    return rc;
}

MPSCQueue* ServiceQueue() {
    // Loaded afresh for each post. A restart just after this leaves the queue pointer usable,
    // because replaced services are kept.
    MonitorService* service = g_monitor_service.load();
    return service ? service->request_queue : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Producers

int Monitor::SubmitRequest(IMonitorSinker::Type type, RequestFunction make_request, void* context) {
    MPSCQueue* queue = ServiceQueue();
    if (!queue) return 8;
    // An event record would call the function with the event shape.
    if (type == IMonitorSinker::kEvent) return 6;
    MonitorRequest r = MakeRecord(type, MonitorRequest::kFunctionPointer);
    // Stored as an untyped pointer; HandleRequest casts it back to the same function type before
    // calling it.
    r.payload = reinterpret_cast<void*>(make_request);
    r.context = context;
    return Post(queue, r);
}

int Monitor::SubmitRequest(RequestFunction make_request, void* context) {
    return SubmitRequest(IMonitorSinker::kQuery, make_request, context);
}

int Monitor::SubmitRequest(IMonitorSinker::Type type, const RequestFunctor& make_request) {
    MPSCQueue* queue = ServiceQueue();
    if (!queue) return 8;
    if (type == IMonitorSinker::kEvent) return 6;
    MonitorRequest r = MakeRecord(type, MonitorRequest::kFunctionObject);
    // A copy, since the caller's object may be gone by the time the monitor thread calls it.
    r.payload = new RequestFunctor(make_request);
    return Post(queue, r);
}

int Monitor::SubmitRequest(const RequestFunctor& make_request) {
    return SubmitRequest(IMonitorSinker::kQuery, make_request);
}

int Monitor::SubmitRequest(IMonitorSinker::Type type, uint64_t request_id, const std::string& url,
                           const ptree& input, int value) {
    MPSCQueue* queue = ServiceQueue();
    if (!queue) return 8;
    MonitorRequest r = MakeRecord(type, MonitorRequest::kData);
    r.value = value;
    r.request_id = request_id;
    // The string is stored in the record before the tree is copied, so if that copy throws, the
    // release below frees the string and sees a null context.
    r.payload = new std::string(url);
    try {
        r.context = new ptree(input);
    } catch (...) {
        ReleaseMonitorRequest(r);
        throw;
    }
    return Post(queue, r);
}

int Monitor::SubmitRequest(uint64_t request_id, const std::string& url, const ptree& input,
                           int value) {
    return SubmitRequest(IMonitorSinker::kQuery, request_id, url, input, value);
}

// Events go to the current service, as requests do, not to the queue of the service the
// channel was made with: a restart retires that service for good, and nothing would ever
// deliver what its queue holds.
int EventChannel::PushEvent(EventFunction make_event, void* context) {
    MPSCQueue* queue = ServiceQueue();
    if (!queue) return 8;
    MonitorRequest r = MakeRecord(IMonitorSinker::kEvent, MonitorRequest::kFunctionPointer);
    r.payload = reinterpret_cast<void*>(make_event);
    r.context = context;
    return Post(queue, r);
}

int EventChannel::PushEvent(const EventFunctor& make_event) {
    MPSCQueue* queue = ServiceQueue();
    if (!queue) return 8;
    MonitorRequest r = MakeRecord(IMonitorSinker::kEvent, MonitorRequest::kFunctionObject);
    r.payload = new EventFunctor(make_event);
    return Post(queue, r);
}

int EventChannel::PushEvent(const ptree& event) {
    MPSCQueue* queue = ServiceQueue();
    if (!queue) return 8;
    MonitorRequest r = MakeRecord(IMonitorSinker::kEvent, MonitorRequest::kData);
    r.context = new ptree(event);
    return Post(queue, r);
}

// ---------------------------------------------------------------------------------------------
// Monitor thread

void MonitorService::Deliver(IMonitorSinker::Type type, uint64_t id, const ptree& tree,
                             bool handled) {
    // Sends one outcome to each plugged sinker. An unhandled one is replaced by a short failure
    // tree with the url, so half-filled output is not passed on.
    if (sinkers.empty()) return;
    try {
        const ptree* out = &tree;
        if (!handled) {
            // tree may be request_output itself; overwriting it is fine here because an unhandled
            // result is not read again.
            request_output.clear();
            request_output.put("url", request_url);
            request_output.put("status", "failure");
            out = &request_output;
        }
        // One try covers the whole round: a sinker that throws ends it for those after it and
        // counts as one failure.
        for (IMonitorSinker* sinker : sinkers) sinker->Receive(type, id, *out);
    } catch (...) {
        MonitorDebugLog("MonitorMain", __LINE__,
                        "receive event fail with exception, " + MonitorDiagnostic());
        delivery_failure_count.fetch_add(1);
    }
}

void MonitorService::HandleRequest(MonitorRequest& request) {
    // These members are reused from request to request, so leftovers of the last one must go
    // first.
    request_output.clear();
    request_input.clear();
    request_url.clear();
    const ptree* answer = &request_output;
    bool handled = false;
    uint64_t id = 0;

    // Events and requests need separate branches because their functions take different arguments.
    // An event has no id of its own and is delivered with 0.
    if (request.type == IMonitorSinker::kEvent) {
        try {
            switch (request.kind) {
                case MonitorRequest::kFunctionPointer: {
                    auto fn = reinterpret_cast<EventFunction>(request.payload);
                    // Thrown so that a null function takes the same path as a failing one: logged,
                    // counted and delivered as a failure.
                    if (!fn) throw std::invalid_argument("null event function");
                    handled = fn(request.context, request_output);
                    break;
                }
                case MonitorRequest::kFunctionObject: {
                    auto* fn = static_cast<EventFunctor*>(request.payload);
                    if (!fn) throw std::invalid_argument("null event function object");
                    handled = (*fn)(request_output);
                    break;
                }
                case MonitorRequest::kData:
                    if (request.context) {
                        // The sinkers read the record's own tree without a copy, so the record
                        // must not be released before Deliver returns.
                        answer = static_cast<const ptree*>(request.context);
                        handled = true;
                    }
                    break;
                default:
                    break;
            }
        } catch (...) {
            MonitorDebugLog("MonitorMain", __LINE__,
                            "receive invalid event, " + MonitorDiagnostic());
            invalid_event_count.fetch_add(1);
            handled = false;
        }
    } else {
        try {
            switch (request.kind) {
                case MonitorRequest::kFunctionPointer: {
                    auto fn = reinterpret_cast<RequestFunction>(request.payload);
                    if (!fn) throw std::invalid_argument("null request function");
                    // The function fills in id, url, input and value, and only then is the url
                    // processed. If it returns false, ProcessRequest is skipped and the sinkers
                    // get a failure with whatever url was filled in.
                    if (fn(request.context, id, request_url, request_input, request.value)) {
                        handled = ProcessRequest(request_url, request.value, request_input,
                                                 request_output);
                    }
                    break;
                }
                case MonitorRequest::kFunctionObject: {
                    auto* fn = static_cast<RequestFunctor*>(request.payload);
                    if (!fn) throw std::invalid_argument("null request function object");
                    if ((*fn)(id, request_url, request_input, request.value)) {
                        handled = ProcessRequest(request_url, request.value, request_input,
                                                 request_output);
                    }
                    break;
                }
                case MonitorRequest::kData: {
                    id = request.request_id;
                    // Copied to the member because Deliver takes the url for a failure tree from
                    // there.
                    if (request.payload) request_url = *static_cast<std::string*>(request.payload);
                    const ptree* input = request.context
                                             ? static_cast<const ptree*>(request.context)
                                             : &request_input;
                    handled = ProcessRequest(request_url, request.value, *input, request_output);
                    break;
                }
                default:
                    break;
            }
        } catch (...) {
            MonitorDebugLog("MonitorMain", __LINE__,
                            "receive invalid query, " + MonitorDiagnostic());
            invalid_query_count.fetch_add(1);
            handled = false;
        }
    }
    // This order matters: answer may point into the record that the next line frees.
    Deliver(request.type, id, *answer, handled);
    ReleaseMonitorRequest(request);
}

namespace {

// Splits at each single character of separators and keeps empty pieces. With ": ", the text
// "heir:a@b" gives "heir" and "a@b", but "heir: a@b" gives "heir", an empty piece and "a@b".
void Split(std::vector<std::string>& out, const std::string& text, const char* separators) {
    out.clear();
    boost::algorithm::split(out, text, boost::algorithm::is_any_of(separators),
                            boost::algorithm::token_compress_off);
}

}  // namespace

// Answers a url of the form "form:argument". False means that the url could not be resolved, and
// Deliver then builds the failure tree. True means that answer is to be sent as it stands, even if
// its status is "failure". Exceptions from handlers and number parsing are left to HandleRequest.
bool MonitorService::ProcessRequest(const std::string& url, int value, const ptree& input,
                                    ptree& answer) {
    Split(url_parts, url, ": ");
    // Pieces after the second are ignored, so a space or colon inside the argument cuts it short.
    if (url_parts.size() < 2) return false;
    const std::string form = url_parts[0];
    const std::string argument = url_parts[1];

    if (form == "heir") {
        Split(arg_parts, argument, "/ ");
        ClassTable* table = &classes;
        ObjectNode* object = nullptr;
        std::string class_name, object_name;
        // Walks down the object tree, one class@object pair per step. For "heir:car@a/wheel@b",
        // the first step finds object a of class car in the top table, and the second looks for
        // wheel@b among a's children.
        for (const std::string& step : arg_parts) {
            Split(item_parts, step, "@ ");
            if (item_parts.size() != 2) return false;
            // Tested on the next step, not when moving down, so that an object without children
            // can still be the last one named.
            if (!table) return false;
            auto c = table->find(item_parts[0]);
            if (c == table->end()) return false;
            auto o = c->second.objects.find(item_parts[1]);
            if (o == c->second.objects.end()) return false;
            class_name = item_parts[0];
            object_name = item_parts[1];
            object = o->second;
            table = object->children;
        }
        answer.clear();
        answer.put("url", url);
        answer.put("class_name", class_name);
        answer.put("object_name", object_name);
        ptree& result = answer.add_child("result", ptree());
        bool ok = false;
        // An object without a query handler was still found: the answer goes out in full with
        // status "failure".
        if (object && object->ops.query_handler)
            ok = object->ops.query_handler(value, input, result);
        answer.put("status", ok ? "success" : "failure");
        return true;
    }

    if (form == "flat") {
        Split(arg_parts, argument, ", ");
        answer.clear();
        answer.put("url", url);
        ptree& objects = answer.add_child("objects", ptree());
        bool any = false;
        // Looks names up across all classes. For "flat:a,b", objects gets two elements, and an
        // unknown name keeps its element with an empty result.
        for (const std::string& name : arg_parts) {
            // Children with an empty key are how a property tree holds an array.
            ptree& element = objects.push_back(std::make_pair("", ptree()))->second;
            element.put("object_name", name);
            ptree& result = element.add_child("result", ptree());
            auto by_name = objects_by_name.find(name);
            if (by_name == objects_by_name.end()) continue;
            for (auto& entry : by_name->second) {
                ptree& item = result.push_back(std::make_pair("", ptree()))->second;
                item.put("class_name", entry.first);
                ObjectNode* object = entry.second;
                // Each class that has an object of this name is asked. One success makes the whole
                // status "success"; an item whose handler fails stays in the list.
                if (object->ops.query_handler && object->ops.query_handler(value, input, item)) {
                    any = true;
                }
            }
        }
        answer.put("status", any ? "success" : "failure");
        return true;
    }

    if (form == "cfg") {
        // Changes one setting of one top-level object. "cfg:car@a/collection_interval_milli=500"
        // splits into "car@a" and the setting, then into class car and object a, then into key and
        // "500".
        Split(arg_parts, argument, "/ ");
        if (arg_parts.size() != 2) return false;
        const std::string setting = arg_parts[1];
        Split(item_parts, arg_parts[0], "@ ");
        if (item_parts.size() == 1) return true;  // a class alone: nothing to change
        if (item_parts.size() != 2) return false;
        // Copied, because item_parts is split again for the setting just below.
        const std::string class_name = item_parts[0];
        const std::string object_name = item_parts[1];
        Split(item_parts, setting, "= ");
        if (item_parts.size() != 2) return false;
        auto c = classes.find(class_name);
        if (c == classes.end()) return false;
        ClassNode& node = c->second;
        auto o = node.objects.find(object_name);
        if (o == node.objects.end()) return false;
        ObjectNode* object = o->second;
        answer.clear();
        answer.put("url", url);
        const std::string& key = item_parts[0];
        const std::string& text = item_parts[1];
        if (key == "is_collection_indicator") {
            // The cast accepts "1" and "0"; "true" throws before anything is changed, and
            // HandleRequest reports the failure.
            object->ops.is_collection_indicator = boost::lexical_cast<bool>(text);
            // The class stays enabled while at least one of its objects collects. With a and b
            // both on, switching a off leaves it enabled; switching b off as well disables it.
            bool enabled = false;
            for (auto& entry : node.objects) {
                if (entry.second->ops.is_collection_indicator) {
                    enabled = true;
                    break;
                }
            }
            node.enabled = enabled;
            answer.put("status", "success");
        } else if (key == "collection_interval_milli") {
            const uint32_t interval = boost::lexical_cast<uint32_t>(text);
            object->ops.collection_interval_milli = interval;
            // The interval belongs to the class, so setting it through one object changes the pace
            // for all its objects, while their own options keep the old number.
            node.collection_interval_milli = interval;
            answer.put("status", "success");
        } else {
            // The object exists but the key is unknown, so this counts as answered, with a failure
            // status.
            answer.put("status", "failure");
        }
        return true;
    }

    return false;
}

}  // namespace tuk_impl
