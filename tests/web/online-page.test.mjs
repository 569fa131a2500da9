// The update bar, the update dialogs and the commercial-use filter in the page, in headless
// Chromium with a fake host.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPanel, initReply } from './page-harness.mjs';
import { fam } from './model-context.mjs';

const FAMS = [fam('Alpha Sans'), fam('Beta Serif', { zh: '華康標題宋' }), fam('Gamma Mono'), fam('Delta Round')];
const seen = (com) => ({ v: 1, tags: [], fonts: {}, first: Object.fromEntries(FAMS.map((f) => [f.id, 1])), settings: {},
  com });
const pad = (n) => Array.from({ length: n }, (_, i) => ['Pad Face ' + i, '', '']);

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser && browser.close());

// setup runs in the page before its scripts and may set window.__answers.
async function booted(library, setup) {
  const p = await openPanel(browser, { init: initReply(FAMS, library), setup });
  await p.page.waitForFunction(() => document.getElementById('loading').classList.contains('gone'));
  return p;
}

const calls = (page, method) => page.evaluate((m) => window.__calls.filter((c) => c.method === m), method);
const waitCall = (page, method) => page.waitForFunction((m) => window.__calls.some((c) => c.method === m), method);
const dialogShown = (page) => page.waitForSelector('#dialog.show');
const dlg = (page) => page.evaluate(() => ({
  title: document.getElementById('dlgTitle').textContent,
  // Without the line-break marks that the page puts between phrases.
  msg: document.getElementById('dlgMsg').innerHTML.replaceAll('<wbr>', ''),
  ok: document.getElementById('dlgOk').textContent,
  alone: document.getElementById('dlgNo').hidden,
}));

const OFFER = { version: '0.2.0', notes: '修复<b>粗体</b>\n提速', url: 'https://dl.qimo-app.cn/qimo-0.2.0.zip', auto: true };

test('a newer version shows the bar, and 立即更新 installs it through selfUpdate', async () => {
  const { page, context, errors } = await booted(seen(), () => {
    window.__answers = { online: (p) => (p.action === 'update' ? { update: window.__offer } : { text: null }) };
    window.__offer = null;
  });
  await waitCall(page, 'online');
  assert.equal(await page.isVisible('#upbar'), false);

  await page.evaluate((o) => { window.__offer = o; }, OFFER);
  await page.evaluate(() => checkUpdate(true));
  await page.waitForSelector('#upbar', { state: 'visible' });
  assert.equal(await page.textContent('#upText'), '栖墨有新版本 0.2.0');

  await page.click('#upBtn');
  await dialogShown(page);
  const d = await dlg(page);
  assert.equal(d.title, '栖墨 0.2.0');
  assert.ok(d.msg.startsWith('修复&lt;b&gt;粗体&lt;/b&gt;<br>提速<br><br>当前版本 0.1.5。点「立即更新」'), d.msg);
  assert.equal(d.ok, '立即更新');
  assert.equal(d.alone, false);
  await page.click('#dlgOk');
  await waitCall(page, 'selfUpdate');
  await page.waitForFunction(() => document.getElementById('toast').textContent === '更新好了，栖墨正在重新打开…');
  assert.deepEqual(await calls(page, 'shop'), []);

  // A later check that offers nothing takes the bar away.
  await page.evaluate(() => { window.__offer = null; });
  await page.evaluate(() => checkUpdate(true));
  await page.waitForSelector('#upbar', { state: 'hidden' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a failed self-update offers the download page; an update without auto goes there directly', async () => {
  const { page, context, errors } = await booted(seen(), () => {
    window.__answers = {
      online: (p) => (p.action === 'update' ? { update: window.__offer } : { text: null }),
      selfUpdate: () => new Error('下载的更新包<i>不完整</i>'),
    };
  });
  const cases = [
    [OFFER, ['立即更新', '没能自动更新']],
    [{ ...OFFER, auto: undefined, notes: '' }, ['下载新版本']],
  ];
  for (const [offer, steps] of cases) {
    await page.evaluate((o) => { window.__offer = o; window.__calls.length = 0; }, offer);
    await page.evaluate(() => checkUpdate(true));
    await page.click('#upBtn');
    for (const step of steps) {
      await dialogShown(page);
      const d = await dlg(page);
      if (step === '没能自动更新') {
        assert.equal(d.title, '没能自动更新');
        assert.equal(d.msg, '下载的更新包&lt;i&gt;不完整&lt;/i&gt;<br>可以到官网下载新版手动替换。');
        assert.equal(d.ok, '打开官网');
      } else {
        assert.equal(d.title, '栖墨 0.2.0');
        assert.equal(d.ok, step);
        if (step === '下载新版本') assert.ok(d.msg.startsWith('当前版本 0.1.5。下载新版安装后重启设计软件即可，'), d.msg);
      }
      await page.click('#dlgOk');
    }
    await waitCall(page, 'shop');
    assert.deepEqual((await calls(page, 'shop')).map((c) => c.payload), [{ url: OFFER.url }]);
    assert.equal((await calls(page, 'selfUpdate')).length, offer.auto ? 1 : 0);
  }
  // Refusing the dialog does nothing.
  await page.evaluate(() => { window.__calls.length = 0; });
  await page.click('#upBtn');
  await dialogShown(page);
  await page.click('#dlgNo');
  await page.waitForTimeout(50);
  assert.deepEqual(await calls(page, 'shop'), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('while an install runs the bar says so and no second one starts until it ends', async () => {
  const { page, context, errors } = await booted(seen(), () => {
    window.__answers = {
      online: (p) => (p.action === 'update' ? { update: window.__offer } : { text: null }),
      selfUpdate: () => new Error('没有权限替换'),
    };
    window.__hold = { selfUpdate: true };
  });
  await page.evaluate((o) => { window.__offer = o; }, OFFER);
  await page.evaluate(() => checkUpdate(true));
  const install = async () => {
    await page.click('#upBtn');
    await dialogShown(page);
    await page.click('#dlgOk');
    await page.waitForFunction((n) => window.__held.length === n, 1);
  };
  await install();
  assert.equal(await page.textContent('#upText'), '正在安装栖墨 0.2.0…');
  assert.equal(await page.isVisible('#upBtn'), false);

  // Neither the menu's check nor a later automatic one offers the update again meanwhile.
  await page.evaluate(() => { manualUpdate(); });
  await page.waitForFunction(() => document.getElementById('toast').textContent === '正在安装更新，请等它完成。');
  assert.equal(await page.isVisible('#dialog'), false);
  await page.evaluate(() => checkUpdate(true));
  assert.equal(await page.textContent('#upText'), '正在安装栖墨 0.2.0…');
  assert.equal((await calls(page, 'selfUpdate')).length, 1);

  // The install fails: its dialog shows, and the update can be started again.
  await page.evaluate(() => window.__release());
  await dialogShown(page);
  assert.equal((await dlg(page)).title, '没能自动更新');
  await page.click('#dlgNo');
  assert.equal(await page.textContent('#upText'), '栖墨有新版本 0.2.0');
  await install();
  assert.equal((await calls(page, 'selfUpdate')).length, 2);
  // This one succeeds: the program restarts and the bar has nothing left to show.
  await page.evaluate(() => {
    window.__answers.selfUpdate = { ok: true, version: '0.2.0' };
    window.__release();
  });
  await page.waitForFunction(() => document.getElementById('toast').textContent === '更新好了，栖墨正在重新打开…');
  assert.equal(await page.isVisible('#upbar'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the menu check tells an unreachable service from an up-to-date version', async () => {
  const { page, context } = await booted(seen(), () => {
    window.__answers = { online: (p) => (p.action === 'update' ? window.__reply : { text: null }) };
    window.__reply = { offline: true, update: null };
  });
  await waitCall(page, 'online');
  await page.waitForTimeout(50);
  assert.equal(await page.isVisible('#dialog'), false, 'an automatic check that cannot reach the service is silent');
  const cases = [
    [{ offline: true, update: null }, '暂时连不上栖墨的服务器，请检查网络后再试。<br>也可以到官网 https://qimo-app.com 查看最新版本。'],
    [new Error('没有连上宿主软件'), '暂时连不上栖墨的服务器，请检查网络后再试。<br>也可以到官网 https://qimo-app.com 查看最新版本。'],
    [{ update: null }, '当前版本 0.1.5 已是最新版本。'],
    [{ update: { version: '0.1.5-beta', url: 'u', notes: '' } }, '当前版本 0.1.5 已是最新版本。'],
  ];
  for (const [reply, msg] of cases) {
    await page.evaluate((r) => { window.__reply = r && r.error ? new Error(r.error) : r; },
      reply instanceof Error ? { error: reply.message } : reply);
    await page.evaluate(() => { manualUpdate(); });
    assert.equal(await page.textContent('#toast'), '正在检查更新…');
    await dialogShown(page);
    assert.deepEqual(await dlg(page), { title: '检查更新', msg, ok: '好', alone: true });
    await page.click('#dlgOk');
    await page.waitForFunction(() => !document.getElementById('dialog').classList.contains('show'));
    assert.equal(await page.isVisible('#upbar'), false);
  }
  await context.close();
});

test('the filter 可商用 asks once for the notice, then shows only the marked families', async () => {
  const kept = { updated: '2026-05', at: 0, fonts: [['Alpha Sans', '', 'OFL'], ['华康标题宋', '', '']] };
  const list = { v: 1, updated: '2026年6月1日', fonts: [['Alpha Sans', '', 'OFL'], ['Gamma Mono', '', '厂商免费'],
    ...pad(48)] };
  const { page, context, errors } = await booted(seen(kept), () => {
    window.__answers = { online: (p) => (p.action === 'comlist' ? { text: window.__list } : { update: null }) };
    window.__hold = { online: true };
  });
  await page.evaluate((l) => { window.__list = JSON.stringify(l); }, list);
  const marked = () => page.evaluate(() => fams.filter((f) => f.com).map((f) => f.id));
  // The kept list marks at once; the fetched one replaces it when it arrives.
  assert.deepEqual(await marked(), ['Alpha Sans', 'Beta Serif']);
  await page.waitForFunction(() => window.__held.length === 2);
  while (await page.evaluate(() => window.__release()));
  await page.waitForFunction(() => fams.some((f) => f.id === 'Gamma Mono' && f.com));
  assert.deepEqual(await marked(), ['Alpha Sans', 'Gamma Mono']);
  assert.equal(await page.getAttribute('.row[data-i="0"] .com', 'title'), '可商用（据网络整理：OFL），仅供参考，商用前请自行核实');

  const feat = '#feats [data-ft="com"]';
  await page.click(feat);
  await dialogShown(page);
  const d = await dlg(page);
  assert.equal(d.title, '关于「可商用」标记');
  assert.equal(d.msg, '可商用标记根据互联网材料整理，仅供参考，字体授权可能变更，商用前请自行向字体厂商核实。' +
    '<br><small>列表更新于 2026年6月1日</small>');
  assert.deepEqual([d.ok, d.alone], ['知道了', true]);
  // Esc closes the notice without an answer: the filter stays off.
  await page.keyboard.press('Escape');
  await page.waitForTimeout(50);
  assert.equal(await page.textContent('#count'), '4 个字体家族');

  await page.click(feat);
  await dialogShown(page);
  await page.click('#dlgOk');
  await page.waitForFunction(() => document.getElementById('count').textContent.startsWith('2 '));
  const rows = await page.evaluate(() => cur.map((f) => f.id));
  assert.deepEqual(rows.sort(), ['Alpha Sans', 'Gamma Mono']);
  assert.equal(await page.isVisible('#comnote'), true);
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'saveLibrary' &&
    c.payload.settings.comAck === 1));

  // Later switches need no notice.
  await page.click(feat);
  await page.waitForFunction(() => document.getElementById('count').textContent.startsWith('4 '));
  await page.click(feat);
  await page.waitForFunction(() => document.getElementById('count').textContent.startsWith('2 '));
  assert.equal(await page.isVisible('#dialog'), false);
  assert.deepEqual(errors, []);
  await context.close();
});
