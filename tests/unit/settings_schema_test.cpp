// The embedded settings document, walked row by row against the field table it
// was written from: any difference in an address, type, length, range, label or
// option list fails here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cps/config/settings_schema.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Checks the embedded settings schema against a hand-written table and tests the loader that reads
// it. The main test walks table and schema by the same index, turning each row's notes into
// expected attributes through notesOf and expectedOf and its range text into optional bounds
// through rangeOf. Further tests cover group order, help texts, the generated display list, region
// lookup, refusal of bad documents, key spellings and JSON output. The tests share nothing
// mutable, so they can run in any order.
struct Row {
  // One-based position in the table; the main test requires it to equal the index plus one, so
  // inserting a row means renumbering the rows after it.
  int number;
  const char* id;
  const char* group;
  // Compared with the field's Offset. The JSON documents in the later tests write the same kind of
  // address in decimal, for example 77824 for 0x13000.
  std::uint32_t address;
  const char* type;
  // Size in bytes, so a u16 has 2 and a u32 has 4. A bit field has 1 because it occupies part of a
  // single byte.
  int length;
  // Empty also asserts something: the schema field must then carry neither a minimum nor a
  // maximum, as with the text and coordinate rows.
  const char* range;  // "min..max" or empty
  const char* label;
  // Parts are separated by a semicolon and a space, and each must match a form that expectedOf
  // knows, or the test fails. An empty string expects every attribute to keep its default.
  const char* notes;  // options and notes, as in the table
};

// Row order must equal the order of the fields in the schema, since both are read by index. It is
// not address order: side3_short at 0x1302E stands before scan_resume at 0x13015. Addresses can
// repeat too: the eight aprs_filter rows share 0x1E007 and differ in their bit. A new field needs
// a row at the same position here, or the size check stops the main test.
const Row kRows[] = {
    {1, "main_channel", "general", 0x13000, "u8", 1, "0..1", "主信道", R"(options: 0 "A", 1 "B")"},
    {2, "noaa_squelch", "general", 0x13001, "u8", 1, "0..9", "NOAA 静噪", R"()"},
    {3, "tx_timeout_index", "general", 0x13002, "u8", 1, "0..10", "发射限时选项", R"(options: 0 "关闭", 1 "1 分钟", 2 "2 分钟", 3 "3 分钟", 4 "4 分钟", 5 "5 分钟", 6 "6 分钟", 7 "7 分钟", 8 "8 分钟", 9 "9 分钟", 10 "10 分钟")"},
    {4, "noaa_search", "general", 0x13003, "u8", 1, "0..1", "NOAA 搜索", R"(options: 0 "手动", 1 "自动")"},
    {5, "key_lock", "general", 0x13004, "u8", 1, "0..1", "按键锁选项", R"(options: 0 "解锁", 1 "锁定")"},
    {6, "vox_enabled", "general", 0x13005, "bool", 1, "0..1", "VOX 开关", R"(options: off/on)"},
    {7, "vox_level", "general", 0x13006, "u8", 1, "0..9", "VOX 等级索引", R"()"},
    {8, "microphone", "general", 0x13007, "u8", 1, "0..4", "麦克风设置索引", R"(options: 0 "1", 1 "2", 2 "3", 3 "4", 4 "5")"},
    {9, "vfo_mode", "general", 0x13008, "bool", 1, "0..1", "VFO 模式", R"(options: off/on)"},
    {10, "channel_display", "general", 0x13009, "u8", 1, "0..3", "信道显示索引", R"(options: 0 "频率", 1 "信道编号", 2 "信道名称", 3 "频率与名称")"},
    {11, "power_save", "general", 0x1300B, "u8", 1, "0..4", "省电选项", R"(options: 0 "关闭", 1 "1:1", 2 "1:2", 3 "1:3", 4 "1:4")"},
    {12, "dual_watch", "general", 0x1300C, "bool", 1, "0..1", "双守候", R"(options: off/on)"},
    {13, "backlight_timeout", "general", 0x1300D, "u8", 1, "0..11", "自动背光选项", R"(options: 0 "关闭", 1 "1", 2 "2", 3 "3", 4 "4", 5 "5", 6 "10", 7 "15", 8 "20", 9 "25", 10 "30", 11 "常开")"},
    {14, "call_channel", "general", 0x1300E, "u16", 2, "1..999", "即呼信道编号", R"(display offset 1)"},
    {15, "beep", "general", 0x13010, "bool", 1, "0..1", "按键提示音", R"(options: off/on)"},
    {16, "side1_short", "keys", 0x13011, "u8", 1, "0..12", "侧键 1 短按（功能索引）", R"(options: side-key list)"},
    {17, "side1_long", "keys", 0x13012, "u8", 1, "0..12", "侧键 1 长按（功能索引）", R"(options: side-key list)"},
    {18, "side2_short", "keys", 0x13013, "u8", 1, "0..12", "侧键 2 短按（功能索引）", R"(options: side-key list)"},
    {19, "side2_long", "keys", 0x13014, "u8", 1, "0..12", "侧键 2 长按（功能索引）", R"(options: side-key list)"},
    {20, "side3_short", "keys", 0x1302E, "u8", 1, "0..12", "侧键 3 短按（功能索引）", R"(options: side-key list)"},
    {21, "side3_long", "keys", 0x1302F, "u8", 1, "0..12", "侧键 3 长按（功能索引）", R"(options: side-key list)"},
    {22, "scan_resume", "general", 0x13015, "u8", 1, "0..2", "扫描恢复索引", R"(options: 0 "TO", 1 "CO", 2 "SE")"},
    {23, "auto_lock", "general", 0x13016, "u8", 1, "0..1", "自动锁索引", R"(options: off/on)"},
    {24, "startup_display", "general", 0x13017, "u8", 1, "0..4", "开机界面索引", R"(options: 0 "全屏", 1 "欢迎文字", 2 "电池电压", 3 "图片", 4 "无")"},
    {25, "alarm_mode", "general", 0x13018, "u8", 1, "0..1", "报警模式索引", R"(options: 0 "本地报警", 1 "远端报警")"},
    {26, "repeater_tail", "general", 0x1301A, "u8", 1, "0..10", "中继尾音索引", R"(options: 0 "关闭", 1 "100", 2 "200", 3 "300", 4 "400", 5 "500", 6 "600", 7 "700", 8 "800", 9 "900", 10 "1000")"},
    {27, "radio_work_mode", "general", 0x13020, "u8", 1, "0..1", "收音机工作模式索引", R"(options: 0 "广播与信道接收", 1 "仅广播")"},
    {28, "language", "general", 0x13023, "u8", 1, "0..1", "语言索引", R"(options: 0 "中文", 1 "English")"},
    {29, "signaling_sidetone", "general", 0x1302B, "u8", 1, "0..1", "信令侧音索引", R"(options: off/on)"},
    {30, "decode_response", "general", 0x1302C, "u8", 1, "0..3", "信令解码响应索引", R"(options: 0 "关闭", 1 "提醒", 2 "回复", 3 "提醒并回复")"},
    {31, "end_talk", "general", 0x13019, "u8", 1, "0..2", "通话结束提示索引", R"(options: 0 "关闭", 1 "嘀嘟提示音", 2 "蛙鸣提示音")"},
    {32, "tail_elimination", "general", 0x1301B, "bool", 1, "0..1", "尾音消除", R"(options: off/on)"},
    {33, "bluetooth", "general", 0x1301C, "bool", 1, "0..1", "蓝牙", R"(options: off/on)"},
    {34, "call_permission_tone", "general", 0x1301D, "bool", 1, "0..1", "呼叫许可音", R"(options: off/on)"},
    {35, "backlight_tx_rx", "general", 0x13021, "bool", 1, "0..1", "背光收发提示", R"(options: off/on)"},
    {36, "gps", "general", 0x13027, "bool", 1, "0..1", "GPS", R"(options: off/on)"},
    {37, "sbar", "general", 0x13028, "bool", 1, "0..1", "S 表", R"(options: off/on)"},
    {38, "remote_kill_enabled", "general", 0x1302A, "bool", 1, "0..1", "遥毙接收开关", R"(options: off/on)"},
    {39, "time_zone_index", "general", 0x1301E, "i16", 2, "0..47", "时区选项索引", R"(options: time-zone list)"},
    {40, "backlight_red", "display", 0x13024, "u8", 1, "0..100", "背光红色亮度", R"()"},
    {41, "backlight_green", "display", 0x13025, "u8", 1, "0..100", "背光绿色亮度", R"()"},
    {42, "backlight_blue", "display", 0x13026, "u8", 1, "0..100", "背光蓝色亮度", R"()"},
    {43, "screen_reset_raw", "general", 0x13029, "u8", 1, "8..200", "界面复位原始值", R"(raw)"},
    {44, "frequency_match_timeout", "general", 0x1302D, "u8", 1, "8..32", "对频超时原始值", R"(raw)"},
    {45, "fm_range_index", "general", 0x13030, "u8", 1, "0..1", "FM 分段选项", R"(options: 0 "76–88 MHz", 1 "88–108 MHz")"},
    {46, "cw_pitch_raw", "general", 0x13032, "u16", 2, "400..1000", "CW 频偏原始值", R"(raw)"},
    {47, "welcome_1", "display", 0x130F8, "text", 16, "", "开机文字 1", R"(encoding gb2312)"},
    {48, "welcome_2", "display", 0x13108, "text", 16, "", "开机文字 2", R"(encoding gb2312)"},
    {49, "ble_name", "display", 0x13118, "text", 16, "", "蓝牙名称", R"(encoding gb2312)"},
    {50, "device_name", "display", 0x14060, "text", 16, "", "设备名称", R"(encoding gb2312)"},
    {51, "display_a_raw", "display", 0x15000, "u16", 2, "0..1005", "A 区开机显示", R"(generated options "display")"},
    {52, "display_b_raw", "display", 0x15002, "u16", 2, "0..1005", "B 区开机显示", R"(generated options "display")"},
    {53, "radio_band", "radio", 0x12000, "u8", 1, "0..3", "收音机当前频段", R"(options: 0 "FM", 1 "LW", 2 "MW", 3 "SW")"},
    {54, "dtmf_id", "dtmf", 0x13078, "text", 8, "", "本机 ID", R"(encoding ascii; pattern "^[0-9A-D*#]*$")"},
    {55, "dtmf_separator", "dtmf", 0x13040, "text", 2, "", "分隔符", R"(encoding ascii; pattern "^[A-D*#]?$")"},
    {56, "dtmf_group_code", "dtmf", 0x13060, "text", 2, "", "组码", R"(encoding ascii; pattern "^[A-D*#]?$")"},
    {57, "dtmf_up_code", "dtmf", 0x13088, "text", 16, "", "上线码", R"(encoding ascii; pattern "^[0-9A-D*#]*$")"},
    {58, "dtmf_down_code", "dtmf", 0x130A8, "text", 16, "", "下线码", R"(encoding ascii; pattern "^[0-9A-D*#]*$")"},
    {59, "dtmf_reset_raw", "dtmf", 0x13064, "u8", 1, "0..60", "自动复位 / 秒", R"(unit s)"},
    {60, "dtmf_precarrier_raw", "dtmf", 0x13068, "u16", 2, "30..1000", "预载波 / 毫秒", R"(unit ms)"},
    {61, "dtmf_first_code_raw", "dtmf", 0x1306C, "u16", 2, "30..1000", "首码持续 / 毫秒", R"(unit ms)"},
    {62, "dtmf_single_code_raw", "dtmf", 0x13070, "u16", 2, "30..1000", "单码持续 / 毫秒", R"(unit ms)"},
    {63, "dtmf_gap_raw", "dtmf", 0x13074, "u16", 2, "30..1000", "码间隔 / 毫秒", R"(unit ms)"},
    {64, "five_tone_id", "five_tone", 0x13080, "text", 8, "", "本机 ID", R"(encoding ascii; pattern "^[0-9A-E]*$")"},
    {65, "five_tone_separator", "five_tone", 0x13050, "text", 2, "", "重复音", R"(encoding ascii; pattern "^[A-E]?$")"},
    {66, "five_tone_group_code", "five_tone", 0x13062, "text", 2, "", "组码", R"(encoding ascii; pattern "^[A-E]?$")"},
    {67, "five_tone_up_code", "five_tone", 0x13098, "text", 16, "", "上线码", R"(encoding ascii; pattern "^[0-9A-E]*$")"},
    {68, "five_tone_down_code", "five_tone", 0x130B8, "text", 16, "", "下线码", R"(encoding ascii; pattern "^[0-9A-E]*$")"},
    {69, "five_tone_reset_raw", "five_tone", 0x13065, "u8", 1, "0..60", "自动复位 / 秒", R"(unit s)"},
    {70, "five_tone_precarrier_raw", "five_tone", 0x1306A, "u16", 2, "30..1000", "预载波 / 毫秒", R"(unit ms)"},
    {71, "five_tone_first_code_raw", "five_tone", 0x1306E, "u16", 2, "30..1000", "首码持续 / 毫秒", R"(unit ms)"},
    {72, "five_tone_single_code_raw", "five_tone", 0x13072, "u16", 2, "30..1000", "单码持续 / 毫秒", R"(unit ms)"},
    {73, "five_tone_gap_raw", "five_tone", 0x13076, "u16", 2, "30..1000", "码间隔 / 毫秒", R"(unit ms)"},
    {74, "dtmf_star_hash_raw", "dtmf", 0x13042, "u16", 2, "30..1000", "* / # 持续 / 毫秒", R"(unit ms)"},
    {75, "five_tone_protocol", "five_tone", 0x13052, "u8", 1, "0..5", "5TONE 协议索引", R"(options: 0 "EIA", 1 "EEA", 2 "CCIR", 3 "ZVEI1", 4 "ZVEI2", 5 "用户自定义")"},
    {76, "five_tone_frequency_0", "five_tone", 0x130D8, "u16", 2, "0..65535", "自定义音频 1 原始值", R"(raw)"},
    {77, "five_tone_frequency_1", "five_tone", 0x130DA, "u16", 2, "0..65535", "自定义音频 2 原始值", R"(raw)"},
    {78, "five_tone_frequency_2", "five_tone", 0x130DC, "u16", 2, "0..65535", "自定义音频 3 原始值", R"(raw)"},
    {79, "five_tone_frequency_3", "five_tone", 0x130DE, "u16", 2, "0..65535", "自定义音频 4 原始值", R"(raw)"},
    {80, "five_tone_frequency_4", "five_tone", 0x130E0, "u16", 2, "0..65535", "自定义音频 5 原始值", R"(raw)"},
    {81, "five_tone_frequency_5", "five_tone", 0x130E2, "u16", 2, "0..65535", "自定义音频 6 原始值", R"(raw)"},
    {82, "five_tone_frequency_6", "five_tone", 0x130E4, "u16", 2, "0..65535", "自定义音频 7 原始值", R"(raw)"},
    {83, "five_tone_frequency_7", "five_tone", 0x130E6, "u16", 2, "0..65535", "自定义音频 8 原始值", R"(raw)"},
    {84, "five_tone_frequency_8", "five_tone", 0x130E8, "u16", 2, "0..65535", "自定义音频 9 原始值", R"(raw)"},
    {85, "five_tone_frequency_9", "five_tone", 0x130EA, "u16", 2, "0..65535", "自定义音频 10 原始值", R"(raw)"},
    {86, "five_tone_frequency_10", "five_tone", 0x130EC, "u16", 2, "0..65535", "自定义音频 11 原始值", R"(raw)"},
    {87, "five_tone_frequency_11", "five_tone", 0x130EE, "u16", 2, "0..65535", "自定义音频 12 原始值", R"(raw)"},
    {88, "five_tone_frequency_12", "five_tone", 0x130F0, "u16", 2, "0..65535", "自定义音频 13 原始值", R"(raw)"},
    {89, "five_tone_frequency_13", "five_tone", 0x130F2, "u16", 2, "0..65535", "自定义音频 14 原始值", R"(raw)"},
    {90, "five_tone_frequency_14", "five_tone", 0x130F4, "u16", 2, "0..65535", "自定义音频 15 原始值", R"(raw)"},
    {91, "dtmf_kill_code", "dtmf", 0x14030, "text", 8, "", "遥毙码", R"(encoding ascii; pattern "^[0-9A-E*#]*$")"},
    {92, "dtmf_wake_code", "dtmf", 0x14040, "text", 8, "", "唤醒码", R"(encoding ascii; pattern "^[0-9A-E*#]*$")"},
    {93, "five_tone_kill_code", "five_tone", 0x14038, "text", 8, "", "遥毙码", R"(encoding ascii; pattern "^[0-9A-E*#]*$")"},
    {94, "five_tone_wake_code", "five_tone", 0x14048, "text", 8, "", "唤醒码", R"(encoding ascii; pattern "^[0-9A-E*#]*$")"},
    {95, "aprs_tx_interval", "aprs", 0x1E003, "u8", 1, "0..60", "发送间隔原始值", R"(raw)"},
    {96, "aprs_ack", "aprs", 0x1E004, "bool", 1, "0..1", "ACK", R"(options: off/on)"},
    {97, "aprs_beacon_source", "aprs", 0x1E005, "u8", 1, "0..2", "信标来源索引", R"(options: 0 "GPS", 1 "固定位置", 2 "蓝牙")"},
    {98, "aprs_icon", "aprs", 0x1E006, "u8", 1, "0..255", "图标索引", R"(raw)"},
    {99, "aprs_filter_position", "aprs", 0x1E007, "bit", 1, "0..1", "位置过滤", R"(options: off/on; bit 0)"},
    {100, "aprs_filter_mic_e", "aprs", 0x1E007, "bit", 1, "0..1", "Mic-E过滤", R"(options: off/on; bit 1)"},
    {101, "aprs_filter_object", "aprs", 0x1E007, "bit", 1, "0..1", "对象过滤", R"(options: off/on; bit 2)"},
    {102, "aprs_filter_item", "aprs", 0x1E007, "bit", 1, "0..1", "项目过滤", R"(options: off/on; bit 3)"},
    {103, "aprs_filter_message", "aprs", 0x1E007, "bit", 1, "0..1", "消息过滤", R"(options: off/on; bit 4)"},
    {104, "aprs_filter_weather", "aprs", 0x1E007, "bit", 1, "0..1", "气象过滤", R"(options: off/on; bit 5)"},
    {105, "aprs_filter_nmea", "aprs", 0x1E007, "bit", 1, "0..1", "NMEA过滤", R"(options: off/on; bit 6)"},
    {106, "aprs_filter_status", "aprs", 0x1E007, "bit", 1, "0..1", "状态过滤", R"(options: off/on; bit 7)"},
    {107, "aprs_sidetone", "aprs", 0x1E008, "bool", 1, "0..1", "测试音 / 侧音", R"(options: off/on)"},
    {108, "aprs_bandwidth", "aprs", 0x1E009, "u8", 1, "0..1", "带宽", R"(options: 0 "宽", 1 "窄")"},
    {109, "aprs_tone_type", "aprs", 0x1E00A, "u8", 1, "0..3", "亚音类型", R"(options: 0 "无", 1 "CTCSS", 2 "DCS-N", 3 "DCS-I")"},
    {110, "aprs_power", "aprs", 0x1E00B, "u8", 1, "0..2", "功率索引", R"(options: 0 "低", 1 "高", 2 "TURBO")"},
    {111, "aprs_precarrier_raw", "aprs", 0x1E00C, "u16", 2, "30..1000", "预载波原始计数", R"(raw)"},
    {112, "aprs_own_ssid", "aprs", 0x1E00E, "u8", 1, "0..15", "本机 SSID", R"()"},
    {113, "aprs_target_ssid", "aprs", 0x1E00F, "u8", 1, "0..15", "目标 SSID", R"()"},
    {114, "aprs_tone_value", "aprs", 0x1E010, "u32", 4, "0..4294967295", "亚音原始值", R"(raw)"},
    {115, "aprs_altitude_raw", "aprs", 0x1E014, "i32", 4, "0..999999", "固定高度原始值", R"(raw)"},
    {116, "aprs_latitude", "aprs", 0x1E018, "coordinate", 4, "", "固定纬度 ddmm.mmmm", R"(degree limit 90)"},
    {117, "aprs_longitude", "aprs", 0x1E01C, "coordinate", 4, "", "固定经度 dddmm.mmmm", R"(degree limit 180)"},
    {118, "aprs_latitude_hemisphere", "aprs", 0x1E020, "u8", 1, "0..1", "南北纬索引", R"(options: 0 "N", 1 "S")"},
    {119, "aprs_longitude_hemisphere", "aprs", 0x1E021, "u8", 1, "0..1", "东西经索引", R"(options: 0 "E", 1 "W")"},
    {120, "aprs_timed_tx_raw", "aprs", 0x1E022, "u16", 2, "0..65535", "定时发送原始计数", R"(raw)"},
    {121, "aprs_beacon_format", "aprs", 0x1E024, "u8", 1, "0..1", "信标格式索引", R"(options: 0 "常规", 1 "Mic-E")"},
    {122, "aprs_auto_reply", "aprs", 0x1E025, "bool", 1, "0..1", "自动回复", R"(options: off/on)"},
    {123, "aprs_auto_reply_interval", "aprs", 0x1E026, "u8", 1, "0..60", "自动回复间隔索引", R"()"},
    {124, "aprs_own_callsign", "aprs", 0x1E028, "text", 8, "", "本机呼号", R"(encoding ascii)"},
    {125, "aprs_target_callsign", "aprs", 0x1E030, "text", 8, "", "目标呼号", R"(encoding ascii)"},
    {126, "aprs_path", "aprs", 0x1E038, "text", 56, "", "APRS 路径", R"(encoding ascii)"},
    {127, "aprs_text", "aprs", 0x1E070, "text", 56, "", "位置备注", R"(encoding ascii)"},
    {128, "aprs_auto_reply_text", "aprs", 0x1E0C8, "text", 56, "", "自动回复文本", R"(encoding ascii)"},
    {129, "aprs_frequency_0", "aprs", 0x1E0A8, "frequency", 4, "0..42949672950", "发射频率 1 / Hz", R"()"},
    {130, "aprs_frequency_1", "aprs", 0x1E0AC, "frequency", 4, "0..42949672950", "发射频率 2 / Hz", R"()"},
    {131, "aprs_frequency_2", "aprs", 0x1E0B0, "frequency", 4, "0..42949672950", "发射频率 3 / Hz", R"()"},
    {132, "aprs_frequency_3", "aprs", 0x1E0B4, "frequency", 4, "0..42949672950", "发射频率 4 / Hz", R"()"},
    {133, "aprs_frequency_4", "aprs", 0x1E0B8, "frequency", 4, "0..42949672950", "发射频率 5 / Hz", R"()"},
    {134, "aprs_frequency_5", "aprs", 0x1E0BC, "frequency", 4, "0..42949672950", "发射频率 6 / Hz", R"()"},
    {135, "aprs_frequency_6", "aprs", 0x1E0C0, "frequency", 4, "0..42949672950", "发射频率 7 / Hz", R"()"},
    {136, "aprs_frequency_7", "aprs", 0x1E0C4, "frequency", 4, "0..42949672950", "发射频率 8 / Hz", R"()"},
    {137, "band_lock_mode", "advanced", 0x19008, "u8", 1, "0..1", "锁频模式", R"(options: 0 "原厂频段表", 1 "自定义频段表")"},
    {138, "band_lock_selection", "advanced", 0x19009, "u8", 1, "0..8", "锁频方案编号", R"(options: 0 "全局定义", 1 "方案 1", 2 "方案 2", 3 "方案 3", 4 "方案 4", 5 "方案 5", 6 "方案 6", 7 "方案 7", 8 "方案 8")"},
    {139, "air_programming_repeats", "advanced", 0x19001, "u8", 1, "1..4", "空口写频发送次数", R"()"},
    {140, "remote_killed_state", "advanced", 0x19002, "u8", 1, "0..1", "本机遥毙限制", R"(options: off/on)"},
    {141, "encrypted_call_flag", "advanced", 0x19003, "u8", 1, "0..1", "语音倒频", R"(options: off/on)"},
    {142, "channel_reconfiguration", "advanced", 0x1900A, "u8", 1, "0..2", "信道重配置策略", R"(options: 0 "正常", 1 "禁止重配置", 2 "禁止重配置及发射")"},
    {143, "ultra_high_power_flag", "advanced", 0x1B000, "u8", 1, "0..1", "超高功率档", R"(options: off/on)"},
};

using Options = std::vector<std::pair<std::int64_t, std::string>>;

// Two-entry list shared by the bool and bit rows and by some u8 rows such as auto_lock. Lists are
// compared as vectors, so the order of entries counts as well as their content.
Options offOn() { return {{0, "关闭"}, {1, "开启"}}; }

// Thirteen entries with values 0 to 12, which agrees with the 0..12 range of the six side-key
// rows. A new function has to be added here and in those ranges together.
Options sideKeys() {
  return {{0, "无"},      {1, "切换功率"},     {2, "监听"},          {3, "扫描"},     {4, "VOX"},
          {5, "紧急报警"}, {6, "广播收音机"},   {7, "1750 Hz"},       {8, "APRS 信标发射"},
          {9, "APRS 消息编辑"}, {10, "定位开关"}, {11, "蓝牙开关"},      {12, "显示时间"}};
}

// "UTC" and the signed offset (v − 23) × 30 minutes.
Options timeZones() {
  // The 48 values run from UTC-11:30 at 0, through UTC+00:00 at 23, to UTC+12:00 at 47, in line
  // with the 0..47 range of time_zone_index.
  Options out;
  for (int v = 0; v < 48; ++v) {
    const int minutes = (v - 23) * 30;
    // The sign is printed separately from the digits, so the division and remainder must work on a
    // positive number. Value 22 gives -30 minutes and prints UTC-00:30; its hour part is 0 and
    // could not carry the minus sign itself.
    const int magnitude = minutes < 0 ? -minutes : minutes;
    out.emplace_back(v, fmt::format("UTC{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60));
  }
  return out;
}

// Collects each number followed by a quoted label and skips the text between matches, so the
// leading "options: " and the commas need no handling. The scan_resume note yields 0 with TO, 1
// with CO and 2 with SE. Text with no such pair gives an empty list.
Options listedOptions(const std::string& text) {
  Options out;
  // The raw string needs its own delimiter because the expression itself contains a closing
  // parenthesis followed by a quote, which would end a plain raw string early. Being static, the
  // expression is compiled once rather than on each call.
  static const std::regex item(R"re((\d+) "([^"]*)")re");
  // The iterators point into text, which must stay alive during the loop; a default-constructed
  // iterator marks the end.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it) {
    // A match consumes the whole quoted label, so digits inside it are not taken for another
    // value: 1 "1:1" gives one option with value 1 and label 1:1. A label cannot contain a quote.
    out.emplace_back(std::stoll((*it)[1]), (*it)[2]);
  }
  return out;
}

// What a row's notes say about the field.
struct Expected {
  // The defaults of this struct are expectations too. An attribute the notes don't mention must be
  // empty, zero or false in the schema, so a stray attribute on a field fails just like a missing
  // one.
  Options options;
  std::string optionsGenerated;
  std::string encoding;
  std::string pattern;
  std::string unit;
  // Zero stands both for bit 0 and for a field with no bit number; the two are told apart by the
  // field's type.
  int bit = 0;
  double maxDegrees = 0;
  std::int64_t displayAdd = 0;
  bool raw = false;
};

// Splits at each semicolon followed by a space, so "options: off/on; bit 0" becomes "options:
// off/on" and "bit 0". An empty string gives no parts. The split ignores quotes, so neither a
// label nor a pattern may contain that separator.
std::vector<std::string> notesOf(const std::string& notes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < notes.size()) {
    std::size_t end = notes.find("; ", start);
    // The last part has no separator after it. Clamping to the size makes the next start land past
    // the end and stops the loop; npos plus 2 would wrap round to 1 and the loop would go on.
    if (end == std::string::npos) end = notes.size();
    parts.push_back(notes.substr(start, end - start));
    start = end + 2;
  }
  return parts;
}

// Tries each note against the known forms from top to bottom. The order matters: the three named
// option lists are compared whole before the general "options: " prefix, which would otherwise
// catch them and find no quoted labels. Notes are independent, so their order within a row doesn't
// change the result.
Expected expectedOf(const Row& row) {
  Expected e;
  for (const std::string& note : notesOf(row.notes)) {
    std::smatch m;
    if (note == "options: off/on") {
      e.options = offOn();
    } else if (note == "options: side-key list") {
      e.options = sideKeys();
    } else if (note == "options: time-zone list") {
      e.options = timeZones();
    } else if (note.starts_with("options: ")) {
      e.options = listedOptions(note);
      // A mistyped list name also begins with "options: " and reaches this branch, where it parses
      // to nothing. The check reports it here instead of letting it pass as a field without
      // options.
      EXPECT_FALSE(e.options.empty()) << row.id << ": " << note;
    } else if (note == R"(generated options "display")") {
      // The list itself is not spelled out in the table. The main test skips comparing options for
      // such rows, and the display list test checks their content.
      e.optionsGenerated = "display";
    } else if (std::regex_match(note, m, std::regex(R"(display offset (-?\d+))"))) {
      // The capture refers to characters inside note, so it is converted or copied at once, here
      // and in the branches below. For call_channel the result is 1.
      e.displayAdd = std::stoll(m[1]);
    } else if (note == "raw") {
      e.raw = true;
    } else if (std::regex_match(note, m, std::regex(R"(encoding (\S+))"))) {
      e.encoding = m[1];
    } else if (std::regex_match(note, m, std::regex(R"re(pattern "(.*)")re"))) {
      // The pattern is stored without its surrounding quotes. The capture is greedy but the match
      // must cover the whole note, so it ends at the final quote.
      e.pattern = m[1];
    } else if (std::regex_match(note, m, std::regex(R"(bit (\d))"))) {
      // The expression admits a single digit, which is enough for the positions 0 to 7 within one
      // byte.
      e.bit = std::stoi(m[1]);
    } else if (std::regex_match(note, m, std::regex(R"(degree limit (\d+))"))) {
      e.maxDegrees = std::stod(m[1]);
    } else if (std::regex_match(note, m, std::regex(R"(unit (\S+))"))) {
      e.unit = m[1];
    } else {
      // An unknown note fails the test rather than being ignored, since a typing slip would
      // otherwise drop an expectation silently. The failure is not fatal, so the remaining notes
      // are still read.
      ADD_FAILURE() << row.id << ": unknown note " << note;
    }
  }
  return e;
}

// Reduces the schema's options to value and label pairs, the shape the table helpers produce, so
// that both sides can be compared in one step, order included.
Options optionsOf(const cps::SettingField& field) {
  Options out;
  for (const cps::SettingOption& option : field.Options) out.emplace_back(option.value, option.label);
  return out;
}

// Parses the bounds as doubles, wrapped in optionals to compare directly with the field's Min and
// Max. "400..1000" gives 400.0 and 1000.0.
std::pair<std::optional<double>, std::optional<double>> rangeOf(const Row& row) {
  std::string range = row.range;
  // Returns two empty optionals, which equal a field's bounds only if both of those are unset; a
  // bound of 0 would not match.
  if (range.empty()) return {};
  const auto dots = range.find("..");
  // The first dots end the minimum, and the maximum starts two characters later. Doubles also hold
  // the frequency maximum 42949672950 exactly, although it does not fit in 32 bits.
  return {std::stod(range.substr(0, dots)), std::stod(range.substr(dots + 2))};
}

// The tests hold references into the result, such as fields[i], for longer than the call, so the
// returned schema must outlive each test body.
const cps::SettingsSchema& schema() { return cps::mustLoadSettingsSchema(); }

TEST(SettingsSchemaTest, EveryFieldMatchesItsRowInOrder) {
  // Fatal on purpose, because the loop below uses one index for both sequences and a shorter
  // schema would be read out of bounds.
  ASSERT_EQ(schema().fields.size(), std::size(kRows));
  // The raw document is parsed alongside the loaded schema because the unit is compared from the
  // JSON itself rather than through the SettingField.
  const Json document = Json::parse(cps::settingsSchemaDocument());
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    const cps::SettingField& field = schema().fields[i];
    // Adds the row number and identifier to each failure reported in this iteration, since the
    // comparisons below don't name the row themselves.
    SCOPED_TRACE(fmt::format("row {} {}", row.number, row.id));
    ASSERT_EQ(row.number, static_cast<int>(i) + 1);
    EXPECT_EQ(field.ID, row.id);
    EXPECT_EQ(field.Group, row.group);
    EXPECT_EQ(field.Offset, row.address);
    EXPECT_EQ(field.Type, row.type);
    EXPECT_EQ(field.Length, row.length);
    EXPECT_EQ(field.Label, row.label);
    // The table has no column for this; every field in the schema is expected to be writable.
    EXPECT_TRUE(field.Writable);
    const auto [min, max] = rangeOf(row);
    EXPECT_EQ(field.Min, min);
    EXPECT_EQ(field.Max, max);

    const Expected e = expectedOf(row);
    // Rows with a generated list are left out because their notes give just the generator's name.
    // For the other rows the comparison also runs when no options are expected, so an unexpected
    // list fails.
    if (e.optionsGenerated.empty()) {
      EXPECT_EQ(optionsOf(field), e.options);
    }
    EXPECT_EQ(field.OptionsGenerated, e.optionsGenerated);
    EXPECT_EQ(field.Encoding, e.encoding);
    EXPECT_EQ(field.Pattern, e.pattern);
    EXPECT_EQ(field.Bit, e.bit);
    EXPECT_EQ(field.MaxDegrees, e.maxDegrees);
    EXPECT_EQ(field.DisplayAdd, e.displayAdd);
    EXPECT_EQ(field.Raw, e.raw);
    // A field without a unit reads as an empty string, which matches the default expectation. This
    // relies on the document listing its fields in the same order as the loaded schema.
    EXPECT_EQ(document["fields"][i].value("unit", ""), e.unit);
  }
}

// The loader accepts both spellings, as a later test shows, so a camel-case key in the embedded
// document would load without complaint. This test looks at the raw JSON to keep the document to
// one spelling.
TEST(SettingsSchemaTest, TheDocumentUsesTheSnakeCaseKeysOnly) {
  const Json document = Json::parse(cps::settingsSchemaDocument());
  for (const Json& field : document["fields"]) {
    for (const char* camel : {"optionsGenerated", "displayAdd", "maxDegrees"}) {
      EXPECT_FALSE(field.contains(camel)) << field["id"] << " has " << camel;
    }
  }
  EXPECT_TRUE(document.contains("banks"));
  EXPECT_TRUE(document.contains("chips"));
}

// The groups are compared as an ordered list, so moving, renaming or adding one fails. The loop
// afterwards checks the other direction: each field must belong to one of these groups.
TEST(SettingsSchemaTest, GroupsComeInDisplayOrderWithTheirLabels) {
  std::vector<std::pair<std::string, std::string>> groups;
  for (const cps::SettingsGroup& group : cps::orderedSettingsGroups()) groups.emplace_back(group.id, group.label);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"general", "常规设置"}, {"keys", "按键"}, {"display", "显示与名称"}, {"radio", "广播接收"},
      {"dtmf", "DTMF"},       {"five_tone", "5TONE"}, {"aprs", "APRS"}, {"advanced", "隐藏设置"}};
  EXPECT_EQ(groups, expected);
  for (const cps::SettingField& field : schema().fields) {
    EXPECT_TRUE(std::ranges::any_of(expected, [&](const auto& g) { return g.first == field.Group; })) << field.ID;
  }
}

// Two levels of strictness: the map requires the exact wording, while the second list requires
// merely that some help text exists. Rewording a text in the map means changing it here as well.
TEST(SettingsSchemaTest, HelpTextsAsWrittenAndForEveryFieldThatNeedsOne) {
  const std::map<std::string, std::string> fixed = {
      {"display_a_raw", "0..998 为普通信道，999..1005 为本侧 7 个 VFO；只修改当前选择，不清空历史选择。"},
      {"band_lock_mode", "选用原厂频段表或当前选中的自定义频段表。"},
      {"band_lock_selection", "可选全局定义和在频率计划中连续启用的方案。"},
      {"air_programming_repeats", "设置电台自身空口写频功能的重复次数；保存此项不会开始发射。"},
      {"remote_killed_state", "开启时强制使用选呼解码，并限制普通来话开门和声控发射。"},
      {"encrypted_call_flag", "允许 FM 信道使用其已设置的倒频档位。"},
      {"channel_reconfiguration", "值 2 同时限制发射；该字段独立于信道功率和频段选择。"},
      {"ultra_high_power_flag", "开启第三档功率选项，发射使用本机该频段的第三档校准值。"},
      {"screen_reset_raw", "CPS 列表为 8..200；读时减 8 查表，写时保存所选数字。"},
      {"time_zone_index", "CPS Int16 保存选项索引；不是 UTC 分钟偏移。"},
      {"dtmf_group_code", "一个 A–D、* 或 # 字符；留空写入空字段。"},
      {"five_tone_separator", "一个 A–E 字符；留空写入空字段。"},
      {"aprs_path", "CPS 使用 ASCII；无法编码的字符会明确拒绝。"},
  };
  // The result of find is dereferenced directly, so each identifier in the map must exist in the
  // schema.
  for (const auto& [id, help] : fixed) EXPECT_EQ(schema().find(id)->Help, help) << id;
  for (const char* id : {"side1_short", "side3_long", "dtmf_gap_raw", "five_tone_reset_raw", "end_talk",
                         "tx_timeout_index", "channel_display", "backlight_timeout", "aprs_tx_interval"}) {
    EXPECT_FALSE(schema().find(id)->Help.empty()) << id;
  }
}

// Expects 999 channels at values 0 to 998 followed by seven VFO entries at 999 to 1005, 1006 in
// all, which agrees with the 0..1005 range in the table. Labels count from one, so value 998 is
// channel 999 and value 999 is VFO band 1. The two fields differ in the side letter of the VFO
// labels.
TEST(SettingsSchemaTest, TheGeneratedDisplayListNamesChannelsThenTheSidesVfoBands) {
  for (const auto& [id, side] : {std::pair{"display_a_raw", "A"}, std::pair{"display_b_raw", "B"}}) {
    const cps::SettingField& field = *schema().find(id);
    // Must hold before the fixed positions 998 and 999 are read below.
    ASSERT_EQ(field.Options.size(), 1006u) << id;
    EXPECT_EQ(field.Options.front().label, "信道 1");
    EXPECT_EQ(field.Options[998].label, "信道 999");
    EXPECT_EQ(field.Options[999].label, fmt::format("{} / VFO 频段 1", side));
    EXPECT_EQ(field.Options.back().label, fmt::format("{} / VFO 频段 7", side));
    // Each value has to equal its position in the list. The fatal form stops at the first
    // mismatch, because a single shift would otherwise report a failure for every later entry.
    for (std::size_t i = 0; i < field.Options.size(); ++i) ASSERT_EQ(field.Options[i].value, static_cast<std::int64_t>(i));
  }
}

// Pins one sample field to each of seven regions by name, then checks that the region found for
// every field is among the listed region identifiers. The second part catches a field whose region
// exists but is absent from that list.
TEST(SettingsSchemaTest, EveryFieldLiesInTheFirstCatalogueRegionThatHoldsIt) {
  const std::map<std::string, std::string> regionOf = {
      {"radio_band", "broadcast"}, {"main_channel", "general"}, {"device_name", "secondary"},
      {"display_b_raw", "bookmarks"}, {"band_lock_selection", "hidden"}, {"aprs_auto_reply_text", "aprs"},
      {"ultra_high_power_flag", "power_option"}};
  for (const auto& [id, region] : regionOf) EXPECT_EQ(cps::settingRegion(*schema().find(id))->ID, region) << id;
  const auto& ids = cps::settingsRegionIds();
  for (const cps::SettingField& field : schema().fields) {
    EXPECT_NE(std::ranges::find(ids, cps::settingRegion(field)->ID), ids.end()) << field.ID;
  }
}

// A one-field document around `field` (an object's members without braces).
std::string documentWith(const std::string& fields) {
  // The argument goes straight between the array brackets, so callers pass complete objects with
  // their braces, separated by commas when there are several.
  return R"({"fields": [)" + fields + R"(], "groups": {"general": "常规设置"}})";
}

TEST(SettingsSchemaTest, DefectiveDocumentsAreRefusedWithTheirReason) {
  // Valid on its own: offset 77824 is 0x13000, the address of main_channel. Repeating it makes the
  // duplicate identifier the sole defect of that case.
  const std::string good = R"({"id": "a", "offset": 77824, "type": "u8", "length": 1})";
  struct Case {
    const char* name;
    std::string document;
    // The expected beginning of the error text; what follows it is left open, since a JSON
    // parser's own wording may come after the prefix.
    const char* message;
  };
  // Each case breaks one rule. Length 57 is one more than the longest table row, 56. Offset 69632
  // is 0x11000, as the message shows in hexadecimal. Offset 78119 is 0x13127, the last byte of
  // ble_name, so a two-byte field there starts inside a region but runs over its end.
  const Case cases[] = {
      {"not JSON", "{\"fields\": [", "解析设置 schema："},
      {"a member of the wrong type", documentWith(R"({"id": "a", "offset": "0x13000", "length": 1})"),
       "解析设置 schema："},
      {"a repeated identifier", documentWith(good + ", " + good), "设置字段重复：a"},
      {"length 0", documentWith(R"({"id": "z", "offset": 77824, "type": "u8", "length": 0})"), "设置字段 z 长度异常"},
      {"length 57", documentWith(R"({"id": "l", "offset": 77824, "type": "text", "length": 57})"),
       "设置字段 l 长度异常"},
      {"outside every region", documentWith(R"({"id": "o", "offset": 69632, "type": "u8", "length": 1})"),
       "设置字段 o 不在已知配置区域：0x11000"},
      {"running past its region's end",
       documentWith(R"({"id": "p", "offset": 78119, "type": "u16", "length": 2})"),
       "设置字段 p 不在已知配置区域：0x13127"},
  };
  for (const Case& c : cases) {
    auto loaded = cps::LoadSettingsSchema(c.document);
    // Fatal because the next line reads the error, which exists only when loading failed.
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_THAT(loaded.error().text(), ::testing::StartsWith(c.message)) << c.name;
  }
}

// Field c gives both spellings of the display offset, 2 and 5, and the camel-case 2 must win; its
// degree limit comes in snake case alone and must still be read. Field d names a generator in
// snake case but also brings an option of its own.
TEST(SettingsSchemaTest, CamelCaseKeysWinAndSnakeCaseKeysFillIn) {
  auto loaded = cps::LoadSettingsSchema(documentWith(
      R"({"id": "c", "offset": 77824, "type": "u16", "length": 2, "displayAdd": 2, "display_add": 5, "max_degrees": 90,
          "optionsGenerated": "display", "unit": "ms"},
         {"id": "d", "offset": 77826, "type": "u16", "length": 2, "options_generated": "display",
          "options": [{"value": 1, "label": "x"}]})"));
  ASSERT_TRUE(loaded) << loaded.error().text();
  const cps::SettingField& c = loaded->fields[0];
  EXPECT_EQ(c.DisplayAdd, 2);
  EXPECT_EQ(c.MaxDegrees, 90);
  EXPECT_EQ(c.Options.size(), 1006u);
  EXPECT_EQ(c.Options.back().label, "? / VFO 频段 7") << "an identifier too short to name a side";
  const cps::SettingField& d = loaded->fields[1];
  EXPECT_EQ(d.OptionsGenerated, "display");
  // One entry instead of 1006 shows that the generator fills a list only when the field has none
  // of its own.
  ASSERT_EQ(d.Options.size(), 1u) << "a field's own options are kept";
}

// Converts loaded fields back to JSON. The exact text comparison also fixes the order of the keys,
// because ordered_json keeps them as inserted; the bounds print as 0.0 and 9.0 because they are
// doubles.
TEST(SettingsSchemaTest, OutputKeysLeaveOutEmptyMembers) {
  Json plain = *schema().find("noaa_squelch");
  EXPECT_EQ(plain.dump(), R"({"id":"noaa_squelch","label":"NOAA 静噪","group":"general","offset":77825,"type":"u8",)"
                          R"("min":0.0,"max":9.0,"length":1,"writable":true})");
  Json full = *schema().find("display_a_raw");
  // The generator's name is written under both spellings, so a reader of either key finds it.
  EXPECT_EQ(full["optionsGenerated"], "display");
  EXPECT_EQ(full["options_generated"], "display");
  Json coordinate = *schema().find("aprs_latitude");
  // A coordinate has no range, so the key is absent rather than null or zero; the degree limit is
  // written instead.
  EXPECT_FALSE(coordinate.contains("min"));
  EXPECT_EQ(coordinate["maxDegrees"], 90.0);
  // The parentheses matter: with braces, nlohmann's initializer-list constructor could build an
  // array around the value, and the key lookup would fail.
  EXPECT_EQ(Json(*schema().find("call_channel"))["displayAdd"], 1);
  EXPECT_EQ(Json(*schema().find("aprs_filter_mic_e"))["bit"], 1);
  // Bit 0 is left out like any other zero, so whoever reads this output must take a missing bit on
  // a bit field as 0.
  EXPECT_FALSE(Json(*schema().find("aprs_filter_position")).contains("bit"));
}

}  // namespace
