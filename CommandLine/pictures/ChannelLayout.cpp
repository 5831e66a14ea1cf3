/*
 * Decides which channels an output picture gets and where each takes its samples: from the colour
 * rows (0 to 2 for red, green and blue, 3 for alpha) or from a file channel carried along as data.
 * planChannels builds the plan and asks identifierChannel which data channels hold identifiers.
 */
#include "ChannelLayout.h"

#include <cctype>

#include "PictureLayout.h"

namespace pellux::cli::oiio {

bool keepsEveryChannel(std::string_view format) { return format == "openexr" || format == "tiff"; }

bool identifierChannel(const OIIO::ImageSpec& source, int c) {
    const std::string name(source.channel_name(c));
    const std::size_t size = name.size();
    if (size >= 2) {
        const std::string_view tail(name.data() + size - 2, 2);
        if (tail == "Id" || tail == "ID") return true;
        const bool lowerId = std::tolower(static_cast<unsigned char>(tail[0])) == 'i' &&
                             std::tolower(static_cast<unsigned char>(tail[1])) == 'd';
        // Lower-case endings need a separator in front: object.id counts, grid does not. The size
        // test protects name[size - 3].
        if (lowerId && (size == 2 || !std::isalnum(static_cast<unsigned char>(name[size - 3])))) {
            return true;
        }
    }
    // An empty channelformats means that all channels share one type. Otherwise a whole-number
    // channel beside a floating-point one is taken as an identifier.
    if (source.channelformats.empty() || source.channelformat(c).is_floating_point()) return false;
    for (int other = 0; other < source.nchannels; ++other) {
        if (source.channelformat(other).is_floating_point()) return true;
    }
    return false;
}

ChannelPlan planChannels(const OIIO::ImageSpec& source, bool every, bool alpha) {
    ChannelPlan plan;
    plan.colour = sourceRows(source);
    const FileRows& rows = plan.colour;
    const auto named = [&source](int c, const char* name) {
        return source.channel_name(c) == name;
    };
    const bool rgb = named(rows.red, "R") && named(rows.green, "G") && named(rows.blue, "B") &&
                     rows.red != rows.green;
    const bool grey = !rgb && rows.red == rows.green && named(rows.red, "Y");
    // Keeps names and sources the same length, one entry for each output channel.
    const auto add = [&plan](const std::string& name, ChannelSource from) {
        plan.names.push_back(name);
        plan.sources.push_back(from);
    };
    if (!every) {
        add("R", {ChannelSource::Colour, 0});
        add("G", {ChannelSource::Colour, 1});
        add("B", {ChannelSource::Colour, 2});
        if (alpha && rows.alpha >= 0) {
            plan.alpha = 3;
            add(std::string(source.channel_name(rows.alpha)), {ChannelSource::Colour, 3});
        }
        for (int c = 0; c < source.nchannels; ++c) {
            // Alpha is skipped even when it was not asked for, so leftOut does not name it.
            if (c == rows.red || c == rows.green || c == rows.blue || c == rows.alpha) continue;
            plan.leftOut +=
                (plan.leftOut.empty() ? "" : ", ") + std::string(source.channel_name(c));
        }
        return plan;
    }
    for (int c = 0; c < source.nchannels; ++c) {
        if (c == rows.alpha) {
            // Taken before add, while the size is still the coming index. `alpha` is not consulted
            // on this path.
            plan.alpha = static_cast<int>(plan.names.size());
            add(std::string(source.channel_name(c)), {ChannelSource::Colour, 3});
        } else if (grey && c == rows.red) {
            // One grey channel becomes three, so later channels move up by two.
            add("R", {ChannelSource::Colour, 0});
            add("G", {ChannelSource::Colour, 1});
            add("B", {ChannelSource::Colour, 2});
        } else if (rgb && (c == rows.red || c == rows.green || c == rows.blue)) {
            add(std::string(source.channel_name(c)),
                {ChannelSource::Colour, c == rows.red     ? 0
                                        : c == rows.green ? 1
                                                          : 2});
        } else {
            // The index counts within plan.data, not the file, and must be read before the push
            // below. With R, G, B, Z, objectId, Z gets 0 and objectId 1, while data holds 3 and 4.
            add(std::string(source.channel_name(c)),
                {ChannelSource::Data, static_cast<int>(plan.data.size())});
            plan.data.push_back(c);
            plan.identifier.push_back(identifierChannel(source, c));
        }
    }
    return plan;
}

}  // namespace pellux::cli::oiio
