// Update prompt: asks the host whether a newer version is offered, shows the update bar, and
// installs the update or opens its download page when the user accepts.

// The maker's web site, named when the service cannot be reached.
const SITE_URL = 'https://qimo-app.com';
const UP_WAIT = 6 * 3600000;
const UP_TICK = 1800000;
const UP_KEEP = '资料库（标签、收藏、别名）会原样保留。';

// The offered UpdateInfo, or null; the time of the last check (0: none yet).
let upOffer = null;
let upAt = 0;
let upTimer = 0;
// The version being installed, from 「立即更新」 until the install ends; null while none
// runs. Only one install may run at a time.
let upInstalling = null;
const UP_BUSY = '正在安装更新，请等它完成。';

// The leading digits of a version part as a number; none give 0.
const verPart = (p) => {
  const m = /^\d+/.exec(p || '');
  return m ? Number(m[0]) : 0;
};

function newer(a, b) {
  const pa = asText(a).split(/[.-]/);
  const pb = asText(b).split(/[.-]/);
  for (let i = 0; i < 3; i++) {
    const x = verPart(pa[i]);
    const y = verPart(pb[i]);
    if (x !== y) return x > y;
  }
  return false;
}

function showUpbar() {
  $('upbar').hidden = !upOffer && upInstalling === null;
  $('upText').textContent = upInstalling !== null ? '正在安装栖墨 ' + upInstalling + '…'
    : upOffer ? '栖墨有新版本 ' + upOffer.version : '';
  $('upBtn').hidden = upInstalling !== null;
}

// Automatic checks come back every 30 minutes once the first one ran (at the end of the start).
function armUpdateTick() {
  clearTimeout(upTimer);
  upTimer = setTimeout(() => checkUpdate(false), UP_TICK);
}

// One check. Answers whether the service was unreachable; a failed manual check answers its error text.
async function checkUpdate(manual) {
  if (!manual) {
    armUpdateTick();
    if (ageOf(upAt) < UP_WAIT || !/^\d+\.\d+\.\d+/.test(version)) return false;
  }
  upAt = Date.now();
  let r;
  try {
    r = await Host.call('online', { action: 'update' });
  } catch (e) {
    return manual ? errText(e) : false;
  }
  const u = isObj(r) && isObj(r.update) ? r.update : null;
  upOffer = u && newer(u.version, version) ? { ...u, version: asText(u.version) } : null;
  showUpbar();
  return isObj(r) && r.offline === true;
}

async function manualUpdate() {
  toast('正在检查更新…');
  // true when the service was unreachable, an error text when the call failed.
  const down = await checkUpdate(true);
  if (upOffer) return showUpdate();
  const msg = down !== false ? '暂时连不上栖墨的服务器，请检查网络后再试。<br>也可以到官网 ' + esc(SITE_URL) + ' 查看最新版本。'
    : '当前版本 ' + esc(version) + ' 已是最新版本。';
  await dialog({ title: '检查更新', msg, ok: '好', alone: true });
}

function openShop(url) {
  Host.call('shop', { url: asText(url) }).catch((e) => toast(errText(e)));
}

async function showUpdate() {
  const u = upOffer;
  if (!u) return;
  if (upInstalling !== null) return toast(UP_BUSY);
  const notes = u.notes ? esc(u.notes).replace(/\r\n|\r|\n/g, '<br>') + '<br><br>' : '';
  const title = '栖墨 ' + u.version;
  const now = '当前版本 ' + esc(version) + '。';
  if (u.auto !== true) {
    const ok = await dialog({ title, msg: notes + now + '下载新版安装后重启设计软件即可，' + UP_KEEP, ok: '下载新版本' });
    if (ok) openShop(u.url);
    return;
  }
  const ok = await dialog({ title, msg: notes + now + '点「立即更新」会自动下载新版、替换并重新打开栖墨，' + UP_KEEP,
    ok: '立即更新' });
  if (!ok) return;
  upInstalling = u.version;
  showUpbar();
  toast('正在下载更新…', 60000);
  try {
    await Host.call('selfUpdate');
    // Installed: nothing is left to offer while the program restarts.
    upOffer = null;
    upInstalling = null;
    showUpbar();
    toast('更新好了，栖墨正在重新打开…', 10000);
  } catch (e) {
    upInstalling = null;
    showUpbar();
    // The download is over: its toast must not stay under the failure for the rest of its minute.
    hideToast();
    const again = await dialog({ title: '没能自动更新', msg: esc(errText(e)) + '<br>可以到官网下载新版手动替换。',
      ok: '打开官网' });
    if (again) openShop(u.url);
  }
}

$('upBtn').addEventListener('click', showUpdate);
