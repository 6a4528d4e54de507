<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>About</name>
    <message>
        <location filename="../qml/AppConnections.qml" line="+403"/>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <location filename="../qml/mainview/About.qml" line="+163"/>
        <source>A Linux Clipboard Tool</source>
        <translation>一款 Linux 剪贴板工具</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Contact</source>
        <translation>联系</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Homepage</source>
        <translation>主页</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Designer</source>
        <translation>设计师</translation>
    </message>
</context>
<context>
    <name>ClipboardManager</name>
    <message>
        <location filename="../src/data/clipboardmanager.cpp" line="+292"/>
        <location line="+768"/>
        <source>The history could not be read.</source>
        <translation>无法读取历史记录。</translation>
    </message>
    <message>
        <location line="-746"/>
        <source>The file cannot be read: %1</source>
        <translation>无法读取文件：%1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>No room for a working copy beside the clipboard database: %1</source>
        <translation>剪贴板数据库所在位置没有空间存放工作副本：%1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>There is not enough free disk space to import this file (%1 needed, %2 free).</source>
        <translation>磁盘空间不足，无法导入此文件（需要 %1，可用 %2）。</translation>
    </message>
    <message>
        <location line="+14"/>
        <location line="+112"/>
        <source>The file could not be copied for import: %1</source>
        <translation>无法复制要导入的文件：%1</translation>
    </message>
    <message>
        <location line="+863"/>
        <source>An export or import is under way. Try again when it is done.</source>
        <translation>导出或导入正在进行中。请在完成后重试。</translation>
    </message>
    <message>
        <location line="-853"/>
        <source>It&apos;s not a valid data file.</source>
        <translation>这不是有效的数据文件。</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>It is a folder, not a file.</source>
        <translation>这是文件夹，不是文件。</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Its folder cannot be written to.</source>
        <translation>无法写入其所在的文件夹。</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Check that the file and its folder can be read and written.</source>
        <translation>请检查该文件及其所在文件夹是否可读写。</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Nestrel cannot open its clipboard database:
%1

%2</source>
        <translation>Nestrel 无法打开剪贴板数据库：
%1

%2</translation>
    </message>
    <message>
        <location line="+130"/>
        <source>The clipboard database could not be read and was replaced by a new one. The old file was kept as %1</source>
        <translation>无法读取剪贴板数据库，已用新数据库替换。旧文件已保留为 %1</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>Nestrel cannot write to the folder of its clipboard database: %1
The history is shown as it is; new copies are kept until the folder can be written again.</source>
        <translation>Nestrel 无法写入其剪贴板数据库所在的文件夹：%1
历史记录按现有内容显示；新的复制内容会被保留，直到该文件夹可以再次写入。</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Nestrel cannot bring its clipboard database up to date:
%1</source>
        <translation>Nestrel 无法升级剪贴板数据库：
%1</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>The clipboard database is in use by another program: %1</source>
        <translation>剪贴板数据库正被其他程序使用：%1</translation>
    </message>
    <message>
        <location line="+182"/>
        <source>Nestrel cannot save new copies: the clipboard database %1 is read-only or cannot be written. Copies are kept until it can be written again.</source>
        <translation>Nestrel 无法保存新复制的内容：剪贴板数据库 %1 只读或无法写入。复制的内容会暂时保留，直到数据库可以再次写入。</translation>
    </message>
    <message>
        <location line="+179"/>
        <source>Stopped before it was done.</source>
        <translation>已在完成前停止。</translation>
    </message>
    <message>
        <location line="+258"/>
        <source>The history cannot be exported onto its own database file. Choose another file.</source>
        <translation>不能将历史记录导出到它自身的数据库文件，请选择其他文件。</translation>
    </message>
    <message>
        <location line="+69"/>
        <source>Failed to export data: %1</source>
        <translation>导出数据失败：%1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>The history was exported to %1</source>
        <translation>历史记录已导出到 %1</translation>
    </message>
    <message>
        <location line="-249"/>
        <source>Failed to migrate imported database schema.</source>
        <translation>无法迁移导入数据库的结构。</translation>
    </message>
    <message>
        <location line="+145"/>
        <source>The history could not be replaced: the clipboard database cannot be written. Nothing was changed.</source>
        <translation>无法替换历史记录：剪贴板数据库无法写入。未做任何更改。</translation>
    </message>
</context>
<context>
    <name>ClipboardPlaceholder</name>
    <message>
        <location filename="../src/model/pagedclipboardmodel.cpp" line="+135"/>
        <source>Captured: %1</source>
        <translation>捕获于：%1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source> | Unsupported clipboard data</source>
        <translation> | 不支持的剪贴板数据</translation>
    </message>
</context>
<context>
    <name>ColorDialogButton</name>
    <message>
        <location filename="../qml/ctrls/ColorDialogButton.qml" line="+12"/>
        <source>Red</source>
        <translation>红色</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Yellow</source>
        <translation>黄色</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Green</source>
        <translation>绿色</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Blue</source>
        <translation>蓝色</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Purple</source>
        <translation>紫色</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Orange</source>
        <translation>橙色</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Gray</source>
        <translation>灰色</translation>
    </message>
</context>
<context>
    <name>DetailsView4Text</name>
    <message>
        <location filename="../qml/details/DetailsView4Text.qml" line="+337"/>
        <source>Show more</source>
        <translation>显示更多</translation>
    </message>
</context>
<context>
    <name>DetailsView4Urls</name>
    <message numerus="yes">
        <location filename="../qml/details/DetailsView4UrlsFlowList.qml" line="+83"/>
        <source>+%n more</source>
        <translation>
            <numerusform>另外 %n 项</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DetailsViewCtrls</name>
    <message>
        <location filename="../qml/details/DetailsView4Urls.qml" line="+198"/>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <location filename="../qml/details/DetailsViewCtrls.qml" line="+74"/>
        <source>Failed to save file</source>
        <translation>保存文件失败</translation>
    </message>
    <message>
        <location filename="../qml/details/DetailsViewCtrlsCom4Pic.qml" line="+29"/>
        <source>Extract text</source>
        <translation>提取文字</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Rotate</source>
        <translation>旋转</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <location filename="../qml/details/DetailsViewCtrlsCom4Text.qml" line="+41"/>
        <source>Remove formatting</source>
        <translation>清除格式</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Send email to </source>
        <translation>发送邮件至 </translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Format text</source>
        <translation>格式化文本</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Open in browser</source>
        <translation>在浏览器中打开</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Convert to file path</source>
        <translation>转换为文件路径</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Convert to color</source>
        <translation>转换为颜色</translation>
    </message>
    <message>
        <location filename="../qml/details/DetailsViewCtrlsCom4Url.qml" line="+38"/>
        <source>Show in file manager</source>
        <translation>在文件管理器中显示</translation>
    </message>
    <message>
        <location filename="../src/qmlhelper.cpp" line="+464"/>
        <source>Failed to reveal in file manager</source>
        <translation>无法在文件管理器中显示</translation>
    </message>
    <message>
        <location filename="../qml/details/DetailsViewCtrlsCom4Url.qml" line="+8"/>
        <source>Copy URLs as text</source>
        <translation>将链接复制为文本</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Copy image</source>
        <translation>复制图片</translation>
    </message>
</context>
<context>
    <name>DetailsViewEx</name>
    <message>
        <location filename="../qml/details/DetailsViewEx.qml" line="+84"/>
        <source>Preview with Ocellus</source>
        <translation>用 Ocellus 预览</translation>
    </message>
    <message>
        <location line="+20"/>
        <source>Collapse</source>
        <translation>收起</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Expand</source>
        <translation>展开</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <location filename="../qml/ConfirmDialog.qml" line="+60"/>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <location line="+9"/>
        <location filename="../qml/settings/SettingsWnd.qml" line="+202"/>
        <location filename="../qml/update/UpdateWnd.qml" line="+173"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Confirmation dialog</source>
        <translation>确认</translation>
    </message>
    <message>
        <location filename="../qml/mainview/TitleBarBtns.qml" line="+90"/>
        <location filename="../src/systrayicon.cpp" line="+144"/>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <location filename="../qml/settings/SettingsWnd.qml" line="-9"/>
        <source>Okay</source>
        <translation>确定</translation>
    </message>
    <message>
        <location filename="../src/cmain.cpp" line="+193"/>
        <source>Nestrel will now quit.</source>
        <translation>Nestrel 即将退出。</translation>
    </message>
    <message>
        <location line="+95"/>
        <source>Portable mode requires write access to the Nestrel folder.</source>
        <translation>便携模式需要 Nestrel 所在文件夹的写入权限。</translation>
    </message>
    <message>
        <location line="+77"/>
        <source>Application started.</source>
        <translation>程序已启动。</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Like Nestrel? Please share with your friends.</source>
        <translation>喜欢 Nestrel？请分享给你的朋友。</translation>
    </message>
</context>
<context>
    <name>KeySequenceEdit</name>
    <message>
        <location filename="../qml/settings/KeySequenceEdit.qml" line="+43"/>
        <source>Modifier key required.</source>
        <translation>需要包含修饰键。</translation>
    </message>
    <message>
        <location line="+35"/>
        <source>Global shortcut</source>
        <translation>全局快捷键</translation>
    </message>
</context>
<context>
    <name>MainView</name>
    <message>
        <location filename="../qml/AppConnections.qml" line="-179"/>
        <source>Are you sure you want to clear all pinned items?</source>
        <translation>确定要清空所有固定的条目吗？</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Are you sure you want to clear all history?</source>
        <translation>确定要清空所有历史记录吗？</translation>
    </message>
    <message>
        <location line="+67"/>
        <location filename="../qml/mainview/TitleBarBtns.qml" line="-48"/>
        <location filename="../src/systrayicon.cpp" line="-21"/>
        <source>Stay on top</source>
        <translation>窗口置顶</translation>
    </message>
    <message>
        <location filename="../qml/ctrls/AbstractWnd.qml" line="+119"/>
        <location filename="../qml/mainview/TitleBarBtns.qml" line="+15"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../qml/details/DetailsView4ColorItem.qml" line="+38"/>
        <source>Copy text</source>
        <translation>复制文本</translation>
    </message>
    <message>
        <location filename="../qml/details/DetailsView4Urls.qml" line="-77"/>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <location filename="../qml/mainview/MainViewList.qml" line="+345"/>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Tags</source>
        <translation>标签</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Unpin</source>
        <translation>取消固定</translation>
    </message>
    <message>
        <location line="+0"/>
        <location filename="../qml/mainview/TitleBar.qml" line="+70"/>
        <source>Pin</source>
        <translation>固定</translation>
    </message>
    <message>
        <location line="+184"/>
        <source>No pinned items match the search or tag.</source>
        <translation>没有与搜索或标签匹配的固定条目。</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>No items match your search.</source>
        <translation>没有与搜索匹配的条目。</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Pin a few items to keep them close.</source>
        <translation>固定一些条目，随时取用。</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Clipboard history is empty. Copy something to add it here.</source>
        <translation>剪贴板历史为空。复制的内容会出现在这里。</translation>
    </message>
    <message>
        <location filename="../qml/mainview/PinSwitcher.qml" line="+13"/>
        <source>Back to clipboard stream</source>
        <translation>返回剪贴板历史</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Open pinned shelf</source>
        <translation>打开固定列表</translation>
    </message>
    <message>
        <location filename="../qml/mainview/SearchInput.qml" line="+22"/>
        <source>Search clipboard history</source>
        <translation>搜索剪贴板历史</translation>
    </message>
    <message>
        <location filename="../qml/mainview/TextFilterBox.qml" line="+171"/>
        <source>Search recent clipboard</source>
        <translation>搜索最近复制的内容</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Filter kept items</source>
        <translation>筛选固定的条目</translation>
    </message>
    <message>
        <location filename="../qml/mainview/TitleBar.qml" line="-14"/>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Nestrel has paused monitoring the clipboard</source>
        <translation>Nestrel 已暂停监视剪贴板</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Clipboard</source>
        <translation>剪贴板</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Kept nearby</source>
        <translation>随时取用</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Recent copies</source>
        <translation>最近复制</translation>
    </message>
    <message>
        <location filename="../qml/mainview/TitleBarBtns.qml" line="-25"/>
        <source>Menu</source>
        <translation>菜单</translation>
    </message>
    <message>
        <location line="+41"/>
        <location filename="../src/systrayicon.cpp" line="+6"/>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <location line="+4"/>
        <location filename="../src/systrayicon.cpp" line="+3"/>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <location line="+2"/>
        <location filename="../src/systrayicon.cpp" line="+2"/>
        <source>About Nestrel</source>
        <translation>关于 Nestrel</translation>
    </message>
    <message>
        <location line="+1"/>
        <location filename="../src/systrayicon.cpp" line="+2"/>
        <source>Found a bug?</source>
        <translation>反馈问题</translation>
    </message>
    <message>
        <location line="+2"/>
        <location filename="../src/systrayicon.cpp" line="+2"/>
        <source>Check for update</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <location line="+5"/>
        <location filename="../src/systrayicon.cpp" line="+3"/>
        <source>Get Ocellus</source>
        <translation>获取 Ocellus</translation>
    </message>
    <message>
        <location filename="../src/model/pagedpinmodel.cpp" line="+46"/>
        <location filename="../src/model/proxymodel.cpp" line="+499"/>
        <source>You may only pin %1 items.</source>
        <translation>最多只能固定 %1 个条目。</translation>
    </message>
    <message>
        <location filename="../src/model/sourcemodel.cpp" line="+190"/>
        <source>The change could not be saved.</source>
        <translation>无法保存更改。</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>The history is busy: another program is using the clipboard database. Nothing was changed; try again in a moment.</source>
        <translation>历史记录正忙：另一个程序正在使用剪贴板数据库。未做任何更改，请稍后再试。</translation>
    </message>
</context>
<context>
    <name>QmlHelper</name>
    <message>
        <location filename="../src/qmlhelper.cpp" line="+42"/>
        <location line="+6"/>
        <source>Data file (*.dat)</source>
        <translation>数据文件 (*.dat)</translation>
    </message>
    <message>
        <location line="+211"/>
        <source>The file is not there</source>
        <translation>文件不存在</translation>
    </message>
</context>
<context>
    <name>SettingsWnd</name>
    <message>
        <location filename="../qml/AppConnections.qml" line="+117"/>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <location filename="../qml/settings/SettingsWnd.qml" line="-68"/>
        <location line="+24"/>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <location line="-23"/>
        <location line="+23"/>
        <source>Clipboard</source>
        <translation>剪贴板</translation>
    </message>
    <message>
        <location line="-22"/>
        <location line="+22"/>
        <source>Keyboard</source>
        <translation>键盘</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Pin</source>
        <translation>固定</translation>
    </message>
    <message>
        <location line="+44"/>
        <source>Restart</source>
        <translation>重启</translation>
    </message>
</context>
<context>
    <name>SettingsWnd4General</name>
    <message>
        <location filename="../qml/settings/SettingsWnd4General.qml" line="+80"/>
        <location line="+1"/>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <location line="-1"/>
        <location line="+30"/>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <location line="-21"/>
        <source>Light</source>
        <translation>浅色</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Dark</source>
        <translation>深色</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>Update automatically</source>
        <translation>自动更新</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Run on system startup</source>
        <translation>开机时启动</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Show tray icon</source>
        <translation>显示托盘图标</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Reset &amp;&amp; Restart</source>
        <translation>重置并重启</translation>
    </message>
</context>
<context>
    <name>SettingsWnd4Keyboard</name>
    <message>
        <location filename="../qml/settings/SettingsWnd4Keyboard.qml" line="+45"/>
        <source>Duplicate shortcut.</source>
        <translation>快捷键重复。</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>%1 is taken by another program or cannot be used.</source>
        <translation>%1 已被其他程序占用或无法使用。</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Pin</source>
        <translation>固定</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Show preview</source>
        <translation>显示预览</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Switch preview pos</source>
        <translation>切换预览位置</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Control 1</source>
        <translation>操作 1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Control 2</source>
        <translation>操作 2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Control 3</source>
        <translation>操作 3</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Control 4</source>
        <translation>操作 4</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Locate</source>
        <translation>定位</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Activate item</source>
        <translation>激活条目</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Preview with Ocellus</source>
        <translation>用 Ocellus 预览</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Delete all</source>
        <translation>全部删除</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Switch view</source>
        <translation>切换列表</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Switch selection</source>
        <translation>切换选中项</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Switch item height</source>
        <translation>切换条目高度</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Show Settings</source>
        <translation>显示设置</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Stay on top</source>
        <translation>窗口置顶</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Show Window</source>
        <translation>显示窗口</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Show Pin</source>
        <translation>显示固定列表</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Fn paste</source>
        <translation>F 键粘贴</translation>
    </message>
</context>
<context>
    <name>SettingsWnd4Pin</name>
    <message>
        <location filename="../qml/settings/SettingsWnd4Pin.qml" line="+86"/>
        <source>Tag &amp; Color already exists</source>
        <translation>该标签和颜色已存在</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>Show tag names</source>
        <translation>显示标签名称</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Tag name</source>
        <translation>标签名称</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <location line="+145"/>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
</context>
<context>
    <name>SettingsWnd4Stack</name>
    <message>
        <location filename="../qml/settings/SettingsWnd4Stack.qml" line="+21"/>
        <source>Item pasted</source>
        <translation>粘贴条目后</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Focus lost</source>
        <translation>失去焦点时</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Manually close</source>
        <translation>手动关闭</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Left</source>
        <translation>左侧</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Right</source>
        <translation>右侧</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Bottom</source>
        <translation>底部</translation>
    </message>
    <message>
        <location line="+34"/>
        <location line="+191"/>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <location line="-175"/>
        <location line="+185"/>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <location line="-161"/>
        <location filename="../src/data/clipboardmanager.cpp" line="+98"/>
        <source>Data imported successfully.</source>
        <translation>数据导入成功。</translation>
    </message>
    <message>
        <location line="+54"/>
        <location line="+4"/>
        <source>Hide window when</source>
        <translation>隐藏窗口</translation>
    </message>
    <message>
        <location line="-3"/>
        <location line="+20"/>
        <source>Detailed view</source>
        <translation>详情视图</translation>
    </message>
    <message>
        <location line="-19"/>
        <location line="+33"/>
        <source>List item height</source>
        <translation>列表条目高度</translation>
    </message>
    <message>
        <location line="-32"/>
        <location line="+83"/>
        <source>Backup</source>
        <translation>备份</translation>
    </message>
    <message>
        <location line="-42"/>
        <source>Plain</source>
        <translation>简洁</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Variant</source>
        <translation>自适应</translation>
    </message>
    <message>
        <location line="+58"/>
        <source>Importing…</source>
        <translation>正在导入…</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Exporting…</source>
        <translation>正在导出…</translation>
    </message>
    <message>
        <location filename="../qml/settings/ItemHeightCtrl.qml" line="+20"/>
        <source>Small</source>
        <translation>小</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Medium</source>
        <translation>中</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Large</source>
        <translation>大</translation>
    </message>
</context>
<context>
    <name>TagBar</name>
    <message>
        <location filename="../qml/mainview/MainViewList.qml" line="-77"/>
        <source>No tags</source>
        <translation>无标签</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Delete tag</source>
        <translation>删除标签</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Failed to remove tag</source>
        <translation>删除标签失败</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>No available tags to assign</source>
        <translation>没有可分配的标签</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Add tag</source>
        <translation>添加标签</translation>
    </message>
    <message>
        <location line="+8"/>
        <location filename="../qml/mainview/TagBar.qml" line="+162"/>
        <source>Failed to add tag</source>
        <translation>添加标签失败</translation>
    </message>
</context>
<context>
    <name>UpdateWnd</name>
    <message>
        <location filename="../qml/AppConnections.qml" line="+8"/>
        <location filename="../src/cmain.cpp" line="+165"/>
        <source>Software update</source>
        <translation>软件更新</translation>
    </message>
    <message>
        <location filename="../qml/update/UpdateWnd.qml" line="-157"/>
        <source>Checking for updates</source>
        <translation>正在检查更新</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Failed to auto-open browser to download.</source>
        <translation>无法自动打开浏览器进行下载。</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>Failed to check for updates</source>
        <translation>检查更新失败</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>You&apos;re up to date!</source>
        <translation>已是最新版本！</translation>
    </message>
    <message>
        <location line="+39"/>
        <source>A new version is available!</source>
        <translation>有新版本可用！</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>is now available (you have %1).</source>
        <translation>现已发布（当前版本为 %1）。</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Would you like to download it now?</source>
        <translation>是否立即下载？</translation>
    </message>
    <message>
        <location line="+44"/>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <location filename="../main.cpp" line="+40"/>
        <source>Could not restart with administrator rights.</source>
        <translation>无法以管理员权限重新启动。</translation>
    </message>
</context>
</TS>
