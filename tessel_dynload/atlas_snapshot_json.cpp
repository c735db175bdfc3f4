// The atlas snapshot as JSON, schema "atlas-affinity-native-query/v1": one line without spaces, every
// record of the snapshot, numbers in plain decimal (handles signed, the rest unsigned).
#include <string>

#include "tessel_dynload/tessel_dynload.hpp"

namespace tessel {

namespace {

/** Appends the members of one object: "key":value pairs separated by commas. */
class JsonObject {
public:
    // The constructor writes the opening brace and the destructor the closing one, so an unnamed
    // temporary such as JsonObject(out) closes its object at the end of the full statement that
    // creates it, after every chained field call.
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    ~JsonObject() { out_ += '}'; }
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    // Writes a comma before every member but the first. The key is copied verbatim with no
    // escaping, so callers pass literal keys without quotes or backslashes. The value goes through
    // std::to_string, so Number must be an arithmetic type.
    template <class Number>
    JsonObject& field(const char* key, Number value) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += key;
        out_ += "\":";
        out_ += std::to_string(value);
        return *this;
    }

private:
    std::string& out_;
    // Cleared by the first field call, so later members get a leading comma.
    bool first_ = true;
};

void append_page(std::string& out, const TesselNativeAtlasPageV1& p) {
    JsonObject(out)
        .field("page_index", p.page_index)
        .field("width", p.width)
        .field("height", p.height)
        .field("usable_x", p.usable_x)
        .field("usable_y", p.usable_y)
        .field("padding", p.padding)
        .field("reserved_header_height", p.reserved_header_height)
        .field("flags", p.flags)
        .field("compatibility_flags", p.compatibility_flags)
        .field("group_id", p.group_id)
        .field("allocation_bytes", p.allocation_bytes);
}

void append_resident(std::string& out, const TesselNativeAtlasResidentV1& r) {
    JsonObject(out)
        .field("handle", r.handle)
        .field("width", r.width)
        .field("height", r.height)
        .field("logical_width", r.logical_width)
        .field("logical_height", r.logical_height)
        .field("page_index", r.page_index)
        .field("x", r.x)
        .field("y", r.y)
        .field("allocation_width", r.allocation_width)
        .field("allocation_height", r.allocation_height)
        .field("padding", r.padding)
        .field("flags", r.flags)
        .field("group_id", r.group_id)
        .field("normalized_path_hash", r.normalized_path_hash);
}

// For from_handle 3, to_handle 7 and weight 2 this appends
// {"from_handle":3,"to_handle":7,"weight":2}.
void append_pair(std::string& out, const TesselNativeAtlasPairV1& p) {
    JsonObject(out).field("from_handle", p.from_handle).field("to_handle", p.to_handle).field("weight", p.weight);
}

// Puts commas only between records: an empty vector appends nothing, leaving "[]", and one record
// appends a single object with no comma.
template <class Record>
void append_list(std::string& out, const std::vector<Record>& records, void (*append)(std::string&, const Record&)) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out += ',';
        append(out, records[i]);
    }
}

}  // namespace

// Builds the outer object by hand because it mixes a string member and arrays with numbers. Some
// keys differ from the field names: token becomes snapshot_token, stage_peak_cap becomes
// stage_peak_cap_bytes, and residents becomes sprites.
std::string native_atlas_snapshot_json(const NativeAtlasSnapshotV1& s) {
    // The object stays open here and is closed only by the final "]}".
    std::string out = "{\"schema\":\"atlas-affinity-native-query/v1\"";
    out += ",\"snapshot_token\":" + std::to_string(s.token);
    out += ",\"renderer_generation\":" + std::to_string(s.renderer_generation);
    out += ",\"asset_generation\":" + std::to_string(s.asset_generation);
    out += ",\"flags\":" + std::to_string(s.flags);
    out += ",\"stage_peak_cap_bytes\":" + std::to_string(s.stage_peak_cap);
    out += ",\"evidence_provenance\":\"bounded-runtime-histogram\",\"pages\":[";
    append_list(out, s.pages, append_page);
    out += "],\"sprites\":[";
    append_list(out, s.residents, append_resident);
    out += "],\"pairs\":[";
    append_list(out, s.pairs, append_pair);
    out += "]}";
    return out;
}

}  // namespace tessel
