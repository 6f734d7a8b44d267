<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>SaveFiles</name>
    <message>
        <source>磁盘已满</source>
        <translation>Disk full</translation>
    </message>
</context>
<context>
    <name>TCharCodec</name>
    <message>
        <source>系统默认</source>
        <translation>System default</translation>
    </message>
</context>
<context>
    <name>TComm</name>
    <message>
        <source>这个端口已经打开！</source>
        <translation>This port is already open!</translation>
    </message>
</context>
<context>
    <name>TCommandTools</name>
    <message>
        <source>第 %1 行第 %2 列</source>
        <translation>line %1, column %2</translation>
    </message>
    <message>
        <source>命令列表</source>
        <translation>Commands</translation>
    </message>
    <message>
        <source>双击或按 F2–F12 发送；勾选的命令参与顺序发送；拖动调整顺序</source>
        <translation>Double-click or press F2–F12 to send; ticked commands take part in sending in sequence; drag to reorder</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send Entry</translation>
    </message>
    <message>
        <source>顺序发送</source>
        <translation>Sequence</translation>
    </message>
    <message>
        <source>按顺序发送勾选的命令，每条之后等待其延时</source>
        <translation>Send the ticked commands in order, waiting each one&apos;s delay after it</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>Content</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>行尾</source>
        <translation>Line end</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Checksum</translation>
    </message>
    <message>
        <source>顺序发送时这条命令之后的等待</source>
        <translation>The wait after this command when sending in sequence</translation>
    </message>
    <message>
        <source>延时</source>
        <translation>Delay</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>导入...</source>
        <translation>Import...</translation>
    </message>
    <message>
        <source>导出...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>导出命令列表</source>
        <translation>Export the command list</translation>
    </message>
    <message>
        <source>命令列表 (*.json)</source>
        <translation>Command lists (*.json)</translation>
    </message>
    <message>
        <source>命令 %1</source>
        <translation>Command %1</translation>
    </message>
    <message>
        <source>“%1”未发送：端口未打开</source>
        <translation>&quot;%1&quot; not sent: the port is not open</translation>
    </message>
    <message>
        <source>“%1”未全部发送：端口的发送队列已满</source>
        <translation>&quot;%1&quot; not sent in full: the port&apos;s send queue is full</translation>
    </message>
    <message>
        <source>没有勾选的命令</source>
        <translation>No command is ticked</translation>
    </message>
    <message>
        <source>顺序发送中</source>
        <translation>Sending in sequence</translation>
    </message>
    <message>
        <source>顺序发送已停止（发送 %1 条）</source>
        <translation>Sequence stopped (%1 sent)</translation>
    </message>
    <message>
        <source>顺序发送完成（发送 %1 条）</source>
        <translation>Sequence done (%1 sent)</translation>
    </message>
    <message>
        <source>顺序发送停止于第 %1 条“%2”：%3</source>
        <translation>Sequence stopped at command %1 &quot;%2&quot;: %3</translation>
    </message>
    <message>
        <source>已导入 %1 条命令</source>
        <translation>%1 commands imported</translation>
    </message>
    <message>
        <source>已导出 %1 条命令</source>
        <translation>%1 commands exported</translation>
    </message>
    <message>
        <source>布尔值</source>
        <translation>a boolean</translation>
    </message>
    <message>
        <source>数字</source>
        <translation>a number</translation>
    </message>
    <message>
        <source>字符串</source>
        <translation>a string</translation>
    </message>
    <message>
        <source>数组</source>
        <translation>an array</translation>
    </message>
    <message>
        <source>对象</source>
        <translation>an object</translation>
    </message>
    <message>
        <source>缺失</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>%1：应为对象，实为%2</source>
        <translation>%1: expected an object, found %2</translation>
    </message>
    <message>
        <source>%1.%2：未知字段</source>
        <translation>%1.%2: unknown field</translation>
    </message>
    <message>
        <source>%1.%2：应为字符串，实为%3</source>
        <translation>%1.%2: expected a string, found %3</translation>
    </message>
    <message>
        <source>%1.mode：“%2”既不是“text”也不是“hex”</source>
        <translation>%1.mode: “%2” is neither “text” nor “hex”</translation>
    </message>
    <message>
        <source>%1.ending：“%2”不是 none、cr、lf、crlf 之一</source>
        <translation>%1.ending: “%2” is not one of none, cr, lf, crlf</translation>
    </message>
    <message>
        <source>%1.checksum：“%2”不是 none、sum8、xor8、crc8、crc16-modbus、crc16-ccitt-false、crc32 之一</source>
        <translation>%1.checksum: “%2” is not one of none, sum8, xor8, crc8, crc16-modbus, crc16-ccitt-false, crc32</translation>
    </message>
    <message>
        <source>%1.delay_ms：应为 0-%2 的整数</source>
        <translation>%1.delay_ms: expected a whole number 0-%2</translation>
    </message>
    <message>
        <source>%1.checked：应为 true 或 false，实为%2</source>
        <translation>%1.checked: expected true or false, found %2</translation>
    </message>
    <message>
        <source>%1.name：长于 %2 个字符</source>
        <translation>%1.name: longer than %2 characters</translation>
    </message>
    <message>
        <source>%1.text：十六进制命令含非十六进制字符“%2”（第 %3 个字符）</source>
        <translation>%1.text: the hex entry holds “%2” (character %3), which is not a hexadecimal digit</translation>
    </message>
    <message>
        <source>文件不是命令列表：顶层不是对象</source>
        <translation>the file is not a command list: its top level is not an object</translation>
    </message>
    <message>
        <source>format：应为“%1”，实为%2</source>
        <translation>format: expected “%1”, found %2</translation>
    </message>
    <message>
        <source>version：应为 %1，实为 %2</source>
        <translation>version: expected %1, found %2</translation>
    </message>
    <message>
        <source>%1：未知字段</source>
        <translation>%1: unknown field</translation>
    </message>
    <message>
        <source>commands：应为数组，实为%1</source>
        <translation>commands: expected an array, found %1</translation>
    </message>
    <message>
        <source>commands：多于 %1 条命令</source>
        <translation>commands: more than %1 entries</translation>
    </message>
    <message>
        <source>文件大于 %1 字节</source>
        <translation>the file is larger than %1 bytes</translation>
    </message>
    <message>
        <source>命令列表中已有 %1 条命令。用导入的 %2 条命令替换它们，还是追加在后面？</source>
        <translation>The command list has %1 entries. Replace them with the %2 imported ones, or add these after them?</translation>
    </message>
    <message>
        <source>导入命令列表</source>
        <translation>Import Commands</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Append</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>导入已取消，命令列表未变</source>
        <translation>Import cancelled; the command list is unchanged</translation>
    </message>
    <message>
        <source>追加后将有 %1 条命令，多于 %2 条</source>
        <translation>appending would make %1 entries, more than %2</translation>
    </message>
    <message>
        <source>无法导入命令列表“%1”。%2</source>
        <translation>Cannot import the command list “%1”. %2</translation>
    </message>
    <message>
        <source>已追加 %1 条命令，共 %2 条</source>
        <translation>Appended %1 commands, %2 in all</translation>
    </message>
    <message>
        <source>无法导出命令列表到“%1”。%2</source>
        <translation>Cannot export the command list to “%1”. %2</translation>
    </message>
    <message>
        <source>十六进制命令含非十六进制字符“%1”（第 %2 个字符），未保存</source>
        <translation>Not stored: the hex entry holds “%1” (character %2), which is not a hexadecimal digit</translation>
    </message>
</context>
<context>
    <name>TExtensionPanel</name>
    <message>
        <source>接收</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>命令</source>
        <translation>Commands</translation>
    </message>
    <message>
        <source>编码、时间戳与帧、日志、锁定滚动</source>
        <translation>Encodings, timestamps and frames, logging, scroll lock</translation>
    </message>
    <message>
        <source>自动重连、DTR/RTS/BREAK、modem 线、流控、线路状态</source>
        <translation>Automatic reconnect, DTR/RTS/BREAK, modem lines, flow control, line status</translation>
    </message>
    <message>
        <source>行尾、回车发送、校验与预览、发送原始文件</source>
        <translation>Line endings, send on Enter, checksums and preview, sending raw files</translation>
    </message>
    <message>
        <source>命令列表与顺序发送</source>
        <translation>Command lists and sending in sequence</translation>
    </message>
</context>
<context>
    <name>TFramesView</name>
    <message>
        <source>帧：每帧一行，时间、方向、长度、十六进制与文本</source>
        <translation>Frames: one row per frame with time, direction, length, hex and text</translation>
    </message>
    <message>
        <source>已达上限：最早的 %1 帧（%2 字节）已丢弃</source>
        <translation>Cap reached: the oldest %1 frames (%2 bytes) were dropped</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>已达上限：最早的 %1 帧与第一帧的前 %2 字节（共 %3 字节）已丢弃</source>
        <translation>Limit reached: the oldest %1 frames and the first %2 bytes of the first frame (%3 bytes in all) were dropped</translation>
    </message>
</context>
<context>
    <name>TFrmMain</name>
    <message>
        <source>打开串口</source>
        <translation>Open Port</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close Port</translation>
    </message>
    <message>
        <source>输入特定值</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Zelto版串口调试软件V%1  任意波特率</source>
        <translation>Zelto Serial Port Debugger V%1  Any Baud Rate</translation>
    </message>
    <message>
        <source>zcom 串口调试软件
版本 %1

任意波特率，文本与十六进制收发，定时发送，文件发送，接收数据保存。

zcom 开发组 编写；界面基于 Qt 6。
感谢每一位试用并报告问题的朋友。

本程序是自由软件，依照 GNU 通用公共许可证第 3 版或（由你选择）任何更新的版本（GPL-3.0-or-later）发布，不提供任何担保。</source>
        <translation>zcom serial port debugger
Version %1

Any baud rate, sending and receiving text and hexadecimal, timed sending, file sending, saving received data.

Written by the zcom developers; the interface is built on Qt 6.
Thanks to everyone who tried it and reported problems.

zcom is free software under the GNU General Public License, version 3 or (at your option) any later version (GPL-3.0-or-later); it comes with no warranty.</translation>
    </message>
    <message>
        <source>端  口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>清空接收区</source>
        <translation>Clear View</translation>
    </message>
    <message>
        <source>接收区</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>停止显示</source>
        <translation>Pause View</translation>
    </message>
    <message>
        <source>自动清空</source>
        <translation>Auto Clear</translation>
    </message>
    <message>
        <source>十六进制显示</source>
        <translation>Hex Display</translation>
    </message>
    <message>
        <source>保存数据</source>
        <translation>Save Data</translation>
    </message>
    <message>
        <source>更改路径</source>
        <translation>Change Dir</translation>
    </message>
    <message>
        <source>清空重填</source>
        <translation>Clear Input</translation>
    </message>
    <message>
        <source>发送区</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>自动发送</source>
        <translation>Auto Send</translation>
    </message>
    <message>
        <source>手动发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>十六进制发送</source>
        <translation>Hex Send</translation>
    </message>
    <message>
        <source>自动发送周期</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>毫秒</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>选择发送文件</source>
        <translation>Choose File</translation>
    </message>
    <message>
        <source>还没有选择文件</source>
        <translation>No file chosen</translation>
    </message>
    <message>
        <source>发送文件</source>
        <translation>Send File</translation>
    </message>
    <message>
        <source>固定窗体</source>
        <translation>Keep on Top</translation>
    </message>
    <message>
        <source>计数清零</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>扩展&gt;&gt;</source>
        <translation>Tools&gt;&gt;</translation>
    </message>
    <message>
        <source>显示或隐藏扩展工具</source>
        <translation>Show or hide the extra tools</translation>
    </message>
    <message>
        <source>扩展&lt;&lt;</source>
        <translation>Tools&lt;&lt;</translation>
    </message>
    <message>
        <source>波特率设定有误<byte value="xd"/> 请重新输入</source>
        <translation>Invalid baud rate<byte value="xd"/> Please enter it again</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>继续显示</source>
        <translation>Resume View</translation>
    </message>
    <message>
        <source>请选择要保存接收数据的目录</source>
        <translation>Choose the folder to save received data in</translation>
    </message>
    <message>
        <source><byte value="xd"/><byte value="xd"/>	已保存</source>
        <translation><byte value="xd"/><byte value="xd"/><byte value="x9"/>Saved</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>未知的编码：&quot;%1&quot;</source>
        <translation>Unknown encoding: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>无法打开 %1：%2</source>
        <translation>cannot open %1: %2</translation>
    </message>
</context>
<context>
    <name>TLineTools</name>
    <message>
        <source>串口未打开</source>
        <translation>The port is not open</translation>
    </message>
    <message>
        <source>打开串口后可用</source>
        <translation>Available once the port is open</translation>
    </message>
    <message>
        <source>此设备没有 modem 线（如伪终端、部分 USB CDC 设备）</source>
        <translation>This device has no modem lines (pseudo-terminals, some USB CDC devices)</translation>
    </message>
    <message>
        <source>CTS：清除发送（对方可以接收）</source>
        <translation>CTS: Clear To Send (the other side can receive)</translation>
    </message>
    <message>
        <source>DSR：数据设备就绪</source>
        <translation>DSR: Data Set Ready</translation>
    </message>
    <message>
        <source>RI：振铃指示</source>
        <translation>RI: Ring Indicator</translation>
    </message>
    <message>
        <source>DCD：载波检测</source>
        <translation>DCD: Data Carrier Detect</translation>
    </message>
    <message>
        <source>设备已断开</source>
        <translation>The device is disconnected</translation>
    </message>
    <message>
        <source>设备拒绝了 modem 线操作（错误 %1）</source>
        <translation>The device refused the modem line operation (error %1)</translation>
    </message>
    <message>
        <source>Modem 线</source>
        <translation>Modem lines</translation>
    </message>
    <message>
        <source>BREAK 的时长</source>
        <translation>Length of the BREAK</translation>
    </message>
    <message>
        <source>流控</source>
        <translation>Flow control</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>不做流控</source>
        <translation>No flow control</translation>
    </message>
    <message>
        <source>硬件流控：CTS 控制发送，RTS 由驱动控制</source>
        <translation>Hardware flow control: CTS gates sending, the driver drives RTS</translation>
    </message>
    <message>
        <source>软件流控：收发双向识别 XON(0x11)/XOFF(0x13)</source>
        <translation>Software flow control: XON (0x11) / XOFF (0x13) in both directions</translation>
    </message>
    <message>
        <source>DSR 控制发送，DTR 由驱动控制（Linux 的 termios 没有此流控）</source>
        <translation>DSR gates sending, the driver drives DTR (Linux termios has no such flow control)</translation>
    </message>
    <message>
        <source>流控方式，打开串口时或立即生效</source>
        <translation>The flow control, applied when the port opens, or at once</translation>
    </message>
    <message>
        <source>线路状态</source>
        <translation>Line status</translation>
    </message>
    <message>
        <source>帧错误</source>
        <translation>Framing errors</translation>
    </message>
    <message>
        <source>停止位不对：常见于波特率不符</source>
        <translation>Wrong stop bit: usually a baud rate mismatch</translation>
    </message>
    <message>
        <source>校验错误</source>
        <translation>Parity errors</translation>
    </message>
    <message>
        <source>校验位不符</source>
        <translation>Parity bit mismatch</translation>
    </message>
    <message>
        <source>溢出</source>
        <translation>Overruns</translation>
    </message>
    <message>
        <source>串口芯片来不及取走字节</source>
        <translation>The UART could not pass the bytes on in time</translation>
    </message>
    <message>
        <source>缓冲区溢出</source>
        <translation>Buffer overflows</translation>
    </message>
    <message>
        <source>驱动的接收缓冲区满了</source>
        <translation>The driver&apos;s receive buffer was full</translation>
    </message>
    <message>
        <source>收到的 BREAK 次数</source>
        <translation>BREAKs received</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Rx</translation>
    </message>
    <message>
        <source>最近一秒每秒接收的字节</source>
        <translation>Bytes received per second over the last second</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Tx</translation>
    </message>
    <message>
        <source>最近一秒每秒由设备发出的字节</source>
        <translation>Bytes sent by the device per second over the last second</translation>
    </message>
    <message>
        <source>距上次接收</source>
        <translation>Since last Rx</translation>
    </message>
    <message>
        <source>距最后一个接收字节的时间</source>
        <translation>Time since the last byte received</translation>
    </message>
    <message>
        <source>DTR 由 DTR/DSR 流控控制</source>
        <translation>DTR is driven by the DTR/DSR flow control</translation>
    </message>
    <message>
        <source>RTS 由驱动控制（RTS/CTS 流控）</source>
        <translation>RTS is driven by the driver (RTS/CTS flow control)</translation>
    </message>
    <message>
        <source>勾选：线为有效电平；不勾选：无效</source>
        <translation>Ticked: the line is active; unticked: inactive</translation>
    </message>
    <message>
        <source>发送 BREAK（时长见右边）</source>
        <translation>Send a BREAK (its length on the right)</translation>
    </message>
    <message>
        <source>此设备不能发送 BREAK（如伪终端）</source>
        <translation>This device cannot send a BREAK (pseudo-terminals, for one)</translation>
    </message>
</context>
<context>
    <name>TNetPortEntry</name>
    <message>
        <source>网络端口</source>
        <translation>Network port</translation>
    </message>
    <message>
        <source>另一台机器上的串口或网络设备：
tcp://主机:端口  TCP 客户端（原始字节）
tcp-listen://[地址]:端口  等待一个客户端（默认 127.0.0.1）
udp://主机:端口[?bind=地址:端口]  UDP 数据报
rfc2217://主机:端口  RFC 2217（可设置波特率等，如 ser2net）</source>
        <translation>A serial port on another machine, or a network device:
tcp://host:port  TCP client (raw bytes)
tcp-listen://[address]:port  waits for one client (127.0.0.1 unless given)
udp://host:port[?bind=address:port]  UDP datagrams
rfc2217://host:port  RFC 2217 (baud rate and more are set, as with ser2net)</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>加入端口列表并选中，再按“打开串口”打开</source>
        <translation>Adds it to the port list and selects it; then Open Port opens it</translation>
    </message>
    <message>
        <source>“%1”不是网络端口的地址。可用的形式：
tcp://主机:端口
tcp-listen://[地址]:端口
udp://主机:端口[?bind=地址:端口]
rfc2217://主机:端口</source>
        <translation>&quot;%1&quot; is not a network port&apos;s address. The forms are:
tcp://host:port
tcp-listen://[address]:port
udp://host:port[?bind=address:port]
rfc2217://host:port</translation>
    </message>
</context>
<context>
    <name>TOpenFailure</name>
    <message>
        <source>错误代码 %1</source>
        <translation>error code %1</translation>
    </message>
    <message>
        <source>端口被其他程序占用</source>
        <translation>in use by another program</translation>
    </message>
    <message>
        <source>没有打开端口的权限：把用户加入 dialout 组（sudo usermod -aG dialout $USER），然后重新登录</source>
        <translation>no permission to open the port: add the user to the dialout group (sudo usermod -aG dialout $USER), then log in again</translation>
    </message>
    <message>
        <source>端口不存在</source>
        <translation>not present</translation>
    </message>
</context>
<context>
    <name>TPortSession</name>
    <message>
        <source>波特率 %1 被设备拒绝</source>
        <translation>baud rate %1 refused by the device</translation>
    </message>
    <message>
        <source>校验位 %1 被设备拒绝</source>
        <translation>parity %1 refused by the device</translation>
    </message>
    <message>
        <source>数据位 %1 被设备拒绝</source>
        <translation>data bits %1 refused by the device</translation>
    </message>
    <message>
        <source>停止位 %1 被设备拒绝</source>
        <translation>stop bits %1 refused by the device</translation>
    </message>
    <message>
        <source>，</source>
        <translation>; </translation>
    </message>
    <message>
        <source>没有选择端口</source>
        <translation>no port chosen</translation>
    </message>
</context>
<context>
    <name>TPortTools</name>
    <message>
        <source>跟随端口变化</source>
        <translation>Follow port changes</translation>
    </message>
    <message>
        <source>插拔设备、虚拟端口注册或注销时，端口列表随之更新</source>
        <translation>The port list follows devices plugged in or out and virtual ports registered or removed</translation>
    </message>
    <message>
        <source>自动重连</source>
        <translation>Reconnect automatically</translation>
    </message>
    <message>
        <source>串口丢失后等待同一设备回来，并以相同设置重新打开</source>
        <translation>After the port is lost, wait for the same device to come back and reopen it with the same settings</translation>
    </message>
</context>
<context>
    <name>TRawFileSender</name>
    <message>
        <source>已有文件在发送中。</source>
        <translation>A file is being sent already.</translation>
    </message>
    <message>
        <source>无法打开文件“%1”。%2</source>
        <translation>Cannot open file “%1”. %2</translation>
    </message>
    <message>
        <source>它不是文件。</source>
        <translation>It is not a file.</translation>
    </message>
    <message>
        <source>发送“%1”已取消，于第 %2 字节（共 %3 字节）。</source>
        <translation>Sending “%1” cancelled at byte %2 of %3.</translation>
    </message>
    <message>
        <source>文件“%1”在发送中消失，于第 %2 字节（共 %3 字节）。</source>
        <translation>File “%1” vanished while being sent, at byte %2 of %3.</translation>
    </message>
    <message>
        <source>无法读取文件“%1”，于第 %2 字节（共 %3 字节）。%4</source>
        <translation>Cannot read file “%1” at byte %2 of %3. %4</translation>
    </message>
    <message>
        <source>文件“%1”结束于第 %2 字节（共 %3 字节）：发送中文件变短了。</source>
        <translation>File “%1” ended at byte %2 of %3: it shrank while being sent.</translation>
    </message>
    <message>
        <source>端口拒绝了“%1”第 %2 字节（共 %3 字节）起的一块（发送队列已满）。</source>
        <translation>The port refused the block at byte %2 of %3 of “%1” (its send queue is full).</translation>
    </message>
    <message>
        <source>端口已关闭：发送“%1”停止于第 %2 字节（共 %3 字节）。</source>
        <translation>The port is closed: sending “%1” stopped at byte %2 of %3.</translation>
    </message>
</context>
<context>
    <name>TReceiveArea</name>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select All</translation>
    </message>
</context>
<context>
    <name>TReceiveLog</name>
    <message>
        <source>日志文件已被删除或移走</source>
        <translation>The log file was deleted or moved</translation>
    </message>
</context>
<context>
    <name>TReconnect</name>
    <message>
        <source>[重连 %1]</source>
        <translation>[reconnected %1]</translation>
    </message>
</context>
<context>
    <name>TSendTools</name>
    <message>
        <source> … (%1 字节未显示) … </source>
        <translation> … (%1 bytes not shown) … </translation>
    </message>
    <message>
        <source>每次发送文本后追加的行尾</source>
        <translation>The line end added after each text sent</translation>
    </message>
    <message>
        <source>行尾</source>
        <translation>Line end</translation>
    </message>
    <message>
        <source>低字节在前</source>
        <translation>Low byte first</translation>
    </message>
    <message>
        <source>高字节在前</source>
        <translation>High byte first</translation>
    </message>
    <message>
        <source>IEEE，高字节在前</source>
        <translation>IEEE, high byte first</translation>
    </message>
    <message>
        <source>在数据（编码或十六进制转换之后）后、行尾前追加的校验</source>
        <translation>The checksum added after the data (once encoded or converted from hex), before the line end</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Checksum</translation>
    </message>
    <message>
        <source>换行按行尾发送</source>
        <translation>Line breaks as line end</translation>
    </message>
    <message>
        <source>关闭时发送区的换行按 CR LF 发送；打开时按所选行尾发送（无：去掉换行）</source>
        <translation>Off: line breaks in the send area go as CR LF; on: as the chosen line end (none: left out)</translation>
    </message>
    <message>
        <source>回车发送</source>
        <translation>Enter sends</translation>
    </message>
    <message>
        <source>在发送区按回车发送并清空，Shift+回车换行</source>
        <translation>Enter in the send area sends and clears it; Shift+Enter starts a new line</translation>
    </message>
    <message>
        <source>最近发送的内容（发送区中 Ctrl+上/下 也可调出）</source>
        <translation>What was sent lately (also Ctrl+Up/Down in the send area)</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>下一次发送将写出的字节（十六进制）</source>
        <translation>The bytes the next send writes (hex)</translation>
    </message>
    <message>
        <source>原始文件</source>
        <translation>Raw file</translation>
    </message>
    <message>
        <source>发送原始文件...</source>
        <translation>Send raw file...</translation>
    </message>
    <message>
        <source>按原样分块发送文件的全部字节</source>
        <translation>Send every byte of a file as it is, in blocks</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source> 字节</source>
        <translation> bytes</translation>
    </message>
    <message>
        <source>每块的字节数</source>
        <translation>Bytes in each block</translation>
    </message>
    <message>
        <source>块大小</source>
        <translation>Block size</translation>
    </message>
    <message>
        <source>一块发完后等待多久再发下一块（0：不等待）</source>
        <translation>How long to wait after a block before the next (0: no wait)</translation>
    </message>
    <message>
        <source>块间延时</source>
        <translation>Block delay</translation>
    </message>
    <message>
        <source>%1 字节</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>（数据 %1</source>
        <translation> (data %1</translation>
    </message>
    <message>
        <source>，校验 %1</source>
        <translation>, checksum %1</translation>
    </message>
    <message>
        <source>，行尾 %1</source>
        <translation>, line end %1</translation>
    </message>
    <message>
        <source>；未知编码 %1，按系统编码</source>
        <translation>; unknown encoding %1, the system&apos;s used</translation>
    </message>
    <message>
        <source>“%1”(第 %2 个字符)</source>
        <translation>&quot;%1&quot; (character %2)</translation>
    </message>
    <message>
        <source>
忽略了 %1 个非十六进制字符：%2%3</source>
        <translation>
%1 non-hex characters ignored: %2%3</translation>
    </message>
    <message>
        <source>（%1 条，选择以调出）</source>
        <translation>(%1 entries, choose one to recall)</translation>
    </message>
    <message>
        <source>%1 / %2 字节，%3 字节/秒</source>
        <translation>%1 / %2 bytes, %3 bytes/s</translation>
    </message>
    <message>
        <source>已发送 %1 字节（%2 字节/秒）</source>
        <translation>%1 bytes sent (%2 bytes/s)</translation>
    </message>
    <message>
        <source>已取消：已发送 %1 / %2 字节</source>
        <translation>Cancelled: %1 / %2 bytes sent</translation>
    </message>
    <message>
        <source>）</source>
        <translation>)</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
</context>
<context>
    <name>TShortcut</name>
    <message>
        <source>打开或关闭串口</source>
        <translation>open or close the port</translation>
    </message>
    <message>
        <source>上一个端口</source>
        <translation>previous port</translation>
    </message>
    <message>
        <source>下一个端口</source>
        <translation>next port</translation>
    </message>
    <message>
        <source>清空接收区</source>
        <translation>clear the receive area</translation>
    </message>
    <message>
        <source>清空发送区</source>
        <translation>clear the send area</translation>
    </message>
    <message>
        <source>停止或继续显示</source>
        <translation>stop or resume showing data</translation>
    </message>
    <message>
        <source>十六进制显示开关</source>
        <translation>hex display on or off</translation>
    </message>
    <message>
        <source>DTR 开关</source>
        <translation>DTR on or off</translation>
    </message>
    <message>
        <source>RTS 开关</source>
        <translation>RTS on or off</translation>
    </message>
</context>
<context>
    <name>ext::TReceiveTools</name>
    <message>
        <source>接收区显示与文本发送所用的编码</source>
        <translation>The encoding of the receive area and of text sends</translation>
    </message>
    <message>
        <source>编码</source>
        <translation>Encoding</translation>
    </message>
    <message>
        <source>接收区的时间戳前缀 [hh:mm:ss.zzz]</source>
        <translation>Timestamp prefix in the receive area [hh:mm:ss.zzz]</translation>
    </message>
    <message>
        <source>关</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>每块</source>
        <translation>Each block</translation>
    </message>
    <message>
        <source>每行</source>
        <translation>Each line</translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation>Timestamps</translation>
    </message>
    <message>
        <source>帧</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>帧视图</source>
        <translation>Frames view</translation>
    </message>
    <message>
        <source>在接收区下方按静默间隔分帧显示收发数据</source>
        <translation>Shows received and sent data below the receive area, one frame per silence</translation>
    </message>
    <message>
        <source>分帧的静默间隔，1 到 1000 毫秒</source>
        <translation>The silence that ends a frame, 1 to 1000 ms</translation>
    </message>
    <message>
        <source>间隔 (ms)</source>
        <translation>Gap (ms)</translation>
    </message>
    <message>
        <source>帧视图保留的数据上限，超出时丢弃最早的帧</source>
        <translation>How much the frames view keeps; past it the oldest frames are dropped</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>Cap</translation>
    </message>
    <message>
        <source>清除帧</source>
        <translation>Clear frames</translation>
    </message>
    <message>
        <source>存为文本</source>
        <translation>Save as text</translation>
    </message>
    <message>
        <source>把帧视图存为文本（保存目录下的 Frames*.txt）</source>
        <translation>Saves the frames view as text (Frames*.txt in the save folder)</translation>
    </message>
    <message>
        <source>存为字节</source>
        <translation>Save as bytes</translation>
    </message>
    <message>
        <source>把收到的帧字节原样存盘（保存目录下的 Frames*.bin）</source>
        <translation>Saves the received frame bytes exactly (Frames*.bin in the save folder)</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>原始字节 (.bin) 或帧文本 (.log)</source>
        <translation>Raw bytes (.bin) or frames text (.log)</translation>
    </message>
    <message>
        <source>原始字节 (.bin)</source>
        <translation>Raw bytes (.bin)</translation>
    </message>
    <message>
        <source>帧文本 (.log)</source>
        <translation>Frames text (.log)</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>自选文件</source>
        <translation>Pick a file</translation>
    </message>
    <message>
        <source>开始时选择日志文件（否则自动命名在保存目录）</source>
        <translation>Asks for the log file at start (otherwise it is named in the save folder)</translation>
    </message>
    <message>
        <source>开始日志</source>
        <translation>Start log</translation>
    </message>
    <message>
        <source>开始或停止连续日志</source>
        <translation>Starts or stops the continuous log</translation>
    </message>
    <message>
        <source>日志：未运行</source>
        <translation>Log: not running</translation>
    </message>
    <message>
        <source>锁定滚动</source>
        <translation>Scroll lock</translation>
    </message>
    <message>
        <source>新数据照收，接收区与帧视图不再跳到末尾</source>
        <translation>Data is still received; the receive area and the frames view stop jumping to the end</translation>
    </message>
    <message>
        <source>查找 (Ctrl+F)</source>
        <translation>Find (Ctrl+F)</translation>
    </message>
    <message>
        <source>当前编码的文本，或十六进制字节如 0D 0A</source>
        <translation>Text in the current encoding, or hex bytes such as 0D 0A</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>接收区</source>
        <translation>Receive area</translation>
    </message>
    <message>
        <source>上一个</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一个</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>帧间隔须为 1 到 1000 毫秒的整数</source>
        <translation>The frame gap must be a whole number of 1 to 1000 ms</translation>
    </message>
    <message>
        <source><byte value="xd"/><byte value="xd"/>	已保存</source>
        <translation><byte value="xd"/><byte value="xd"/><byte value="x9"/>Saved</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>日志文件</source>
        <translation>Log file</translation>
    </message>
    <message>
        <source>帧文本 (*.log);;所有文件 (*)</source>
        <translation>Frames text (*.log);;All files (*)</translation>
    </message>
    <message>
        <source>原始字节 (*.bin);;所有文件 (*)</source>
        <translation>Raw bytes (*.bin);;All files (*)</translation>
    </message>
    <message>
        <source>停止日志</source>
        <translation>Stop log</translation>
    </message>
    <message>
        <source>日志：已因写入错误停止</source>
        <translation>Log: stopped by a write error</translation>
    </message>
    <message>
        <source>日志：正在写入 %1（%2）</source>
        <translation>Log: writing %1 (%2)</translation>
    </message>
    <message>
        <source>十六进制字节格式不对，例如 0D 0A</source>
        <translation>Not hex bytes; for example 0D 0A</translation>
    </message>
    <message>
        <source>找不到“%1”</source>
        <translation>&quot;%1&quot; not found</translation>
    </message>
    <message>
        <source>日志 %1 %2</source>
        <translation>Log %1 %2</translation>
    </message>
</context>
</TS>
