<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TComm</name>
    <message>
        <source>这个端口已经打开！</source>
        <translation>This port is already open!</translation>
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
        <translation>Enter rate</translation>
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
感谢每一位试用并报告问题的朋友。</source>
        <translation>zcom serial port debugger
Version %1

Any baud rate, sending and receiving text and hexadecimal, timed sending, file sending, saving received data.

Written by the zcom developers; the interface is built on Qt 6.
Thanks to everyone who tried it and reported problems.</translation>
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
        <translation>Clear</translation>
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
        <translation>Clear</translation>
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
        <translation>Reset Count</translation>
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
        <translation><byte value="xd"/><byte value="xd"/>	Saved</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Information</translation>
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
</TS>
