// Page entry: the root view of the shell, mounted into #app.
import { render } from 'preact';
import { linguaInterfaccia } from './lingua/lingua';
import { Radice } from './shell/radice';

document.documentElement.lang = linguaInterfaccia();
document.documentElement.classList.add('web');
render(<Radice bloccoAttivo={false} />, document.getElementById('app')!);
