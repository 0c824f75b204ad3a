#pragma once

// The libav functions the decoder calls, loaded on first use: linking libav would load its
// hundred-odd codec libraries at every start of the program, which commands that never decode
// a file should not pay for.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "base/result.h"

namespace talvor::audiofile {

struct AvLibrary {
#define TALVOR_AV_FUNCTIONS(X)                                                              \
  X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit)        \
  X(av_dict_free) X(av_dict_set) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref)       \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_read_frame) X(av_strerror)   \
  X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_free_context) X(avcodec_open2) \
  X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)          \
  X(avformat_close_input) X(avformat_find_stream_info) X(avformat_open_input)               \
  X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)      \
  X(swr_set_matrix)
#define TALVOR_AV_POINTER(name) decltype(&::name) name = nullptr;
  TALVOR_AV_FUNCTIONS(TALVOR_AV_POINTER)
#undef TALVOR_AV_POINTER
};

// The libraries of the versions this was compiled against, loaded once; later calls give the
// same table, or the same error.
base::Result<const AvLibrary*> LoadAvLibrary();

}  // namespace talvor::audiofile
